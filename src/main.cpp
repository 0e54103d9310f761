#include "console.h"
#include "eintr.h"
#include "startup.h"
#include "unfcd.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Makes sure that descriptors 0, 1 and 2 are open, on /dev/null where they
// were closed, before anything else is opened: otherwise a file the program
// opens would get one of them, and the transcript would be written into it.
// Returns 0, or -1 when one of them could not be opened.
int open_standard_descriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor: this very one.
        const int opened = retry_on_eintr([] { return open("/dev/null", O_RDWR | O_NOCTTY); });
        if (opened != fd) {
            if (opened >= 0)
                close(opened);
            return -1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Without them nothing can be done safely, not even say so.
    if (open_standard_descriptors() != 0)
        return 1;
    // An output that would pass the file-size limit (`ulimit -f`) is that
    // one file's failure, as a full disk is: its write fails with EFBIG, and
    // the run goes on, rather than end by SIGXFSZ with the outputs of the
    // files before it still being published.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
    Console console;
    console_open(console);
    Arguments args;
    build_arguments(args, argc, argv);
    const int status = unfcd_main(console, static_cast<int>(args.words.size()), args.vector.data());
    console_flush(console);
    return status;
}
