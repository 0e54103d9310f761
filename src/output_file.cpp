// The output's bookkeeping, the same on every host: which temporary it is
// written into, when it counts as published, and that whatever was not
// published is discarded. The system calls are the host's
// (output_file_host.h).
#include "output_file.h"

#include "output_file_host.h"

#include <cerrno>
#include <string>

namespace {

// A hidden temporary `.unfcd-PID-N.tmp` beside the output, the first N that
// is free.
OutputResult create_hidden_output(OutputFile& output, const OutputName& name)
{
    const std::string prefix = name.path.substr(0, name.name_start) + ".unfcd-"
        + std::to_string(output_process_id()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = prefix + std::to_string(attempt) + ".tmp";
        switch (open_hidden_output(output, temp)) {
        case OUTPUT_OK:
            output.temp_path = std::move(temp);
            return OUTPUT_OK;
        case OUTPUT_TAKEN:
            break;
        case OUTPUT_FAILED:
        case OUTPUT_WRITE_FAILED:
            return OUTPUT_FAILED;
        }
    }
    return OUTPUT_FAILED;
}

}  // namespace

OutputFile::~OutputFile()
{
    output_discard(*this);
}

OutputResult output_create(OutputFile& output, const OutputName& name, std::int64_t size)
{
    output.path = name.path;
    // A name that does not fit would only fail once the whole image had
    // been copied.
    if (!output_name_usable(name))
        return OUTPUT_FAILED;
    if (open_unnamed_output(output, name) != OUTPUT_OK) {
        if (errno != EOPNOTSUPP || create_hidden_output(output, name) != OUTPUT_OK)
            return OUTPUT_FAILED;
    }
    reserve_output_space(output, size);
    return OUTPUT_OK;
}

OutputResult output_write(OutputFile& output, std::span<const std::byte> data)
{
    while (!data.empty()) {
        const std::int64_t n = write_output(output, data);
        if (n < 0)
            return OUTPUT_WRITE_FAILED;
        if (n == 0) {
            errno = ENOSPC;
            return OUTPUT_WRITE_FAILED;
        }
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return OUTPUT_OK;
}

OutputResult output_publish(OutputFile& output)
{
    const OutputResult result = publish_output(output);
    if (result != OUTPUT_OK) {
        output_discard(output);
        return result;
    }
    output.temp_path.clear();
    output.published = true;
    return OUTPUT_OK;
}

void output_discard(OutputFile& output)
{
    // Once published, the file is the user's.
    if (output.published)
        return;
    discard_output(output);
    output.fd = -1;
    output.temp_path.clear();
}
