// The windows_drop test's helper: keys typed while a program runs, kept by
// its console, unread, must not end the program's wait for a key.
//
// `typed_keys GO PROGRAM ARGUMENTS...` puts key presses (a letter, Enter and
// a blank, each pressed and released) into the input of the console it runs
// in, starts PROGRAM in that console and leaves the console to it, so that
// PROGRAM is the one process attached there (as a program is that Explorer
// starts for dropped files) and finds the keys waiting in its input. Once
// the file GO exists (the test makes it when the wait's line is on the
// screen), it attaches to the console again and checks that PROGRAM is
// still waiting and that the keys typed before are gone from its input,
// then presses a key of its own, which ends the wait. It ends with PROGRAM's
// exit status, or: 3 when PROGRAM ended by itself (a key typed during the
// run ended its wait), 4 when keys typed during the run still wait in its
// input, 5 when the helper could not do its part (with a note on standard
// error, where it still has one).
#include <windows.h>

#include <cstdio>
#include <iterator>
#include <string>

namespace {

INPUT_RECORD key(WORD virtual_key, wchar_t character, bool down)
{
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = virtual_key;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    return record;
}

// Takes the first word (in double quotes or not) off `line`.
std::wstring next_word(const wchar_t*& line)
{
    std::wstring word;
    bool quoted = false;
    for (; *line != L'\0' && (quoted || (*line != L' ' && *line != L'\t')); ++line) {
        if (*line == L'"')
            quoted = !quoted;
        else
            word.push_back(*line);
    }
    while (*line == L' ' || *line == L'\t')
        ++line;
    return word;
}

HANDLE console_input()
{
    return CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

bool press(HANDLE input, const INPUT_RECORD* keys, DWORD count)
{
    DWORD written = 0;
    return WriteConsoleInputW(input, keys, count, &written) && written == count;
}

constexpr int ENDED_BY_ITSELF = 3;
constexpr int KEYS_LEFT = 4;
constexpr int HELPER_FAILED = 5;

int failed(const char* what)
{
    std::fprintf(stderr, "typed_keys: %s (%lu)\n", what, GetLastError());
    return HELPER_FAILED;
}

}  // namespace

int wmain()
{
    const wchar_t* line = GetCommandLineW();
    next_word(line);
    const std::wstring go = next_word(line);
    std::wstring command_line = line;

    HANDLE input = console_input();
    const INPUT_RECORD typed[] = {key('X', L'x', true),        key('X', L'x', false),
                                  key(VK_RETURN, L'\r', true), key(VK_RETURN, L'\r', false),
                                  key(VK_SPACE, L' ', true),   key(VK_SPACE, L' ', false)};
    if (input == INVALID_HANDLE_VALUE || !press(input, typed, static_cast<DWORD>(std::size(typed))))
        return failed("no console input to type into");
    CloseHandle(input);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &process))
        return failed("CreateProcessW");
    // The console is the program's alone before it runs.
    FreeConsole();
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);

    // Until the test says that the line is on the screen; the program must
    // not end before.
    while (GetFileAttributesW(go.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0)
            return ENDED_BY_ITSELF;
    }
    if (!AttachConsole(process.dwProcessId))
        return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0 ? ENDED_BY_ITSELF : HELPER_FAILED;
    input = console_input();
    DWORD waiting = 0;
    if (input == INVALID_HANDLE_VALUE || !GetNumberOfConsoleInputEvents(input, &waiting))
        return failed("GetNumberOfConsoleInputEvents");
    if (waiting != 0) {
        TerminateProcess(process.hProcess, KEYS_LEFT);
        return KEYS_LEFT;
    }
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0)
        return ENDED_BY_ITSELF;
    const INPUT_RECORD closing[] = {key('Q', L'q', true), key('Q', L'q', false)};
    if (!press(input, closing, static_cast<DWORD>(std::size(closing))))
        return failed("no console input to press the closing key in");
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = HELPER_FAILED;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
