// The table that both hosts' output-name tests are written in.
#ifndef UNFCD_NAME_CASES_TEST_H_
#define UNFCD_NAME_CASES_TEST_H_

#include "output_file.h"
#include "path.h"
#include "unfcd.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

struct NameCase {
    const char* input;
    const char* upper_cased;  // the caller's string afterwards
    const char* output;       // nullptr: refused as an ISO already
};

inline void expect_output_names(std::span<const NameCase> cases)
{
    for (const NameCase& c : cases) {
        std::string name = c.input;
        OutputName output;
        output.path = "untouched";
        const int result = make_output_name(name.data(), output);
        EXPECT_EQ(name, c.upper_cased) << c.input;
        if (c.output == nullptr) {
            EXPECT_EQ(result, 1) << c.input;
            EXPECT_EQ(output.path, "untouched") << c.input;
        } else {
            EXPECT_EQ(result, 0) << c.input;
            EXPECT_EQ(output.path, c.output) << c.input;
            // The temporary goes into the directory that this start ends.
            EXPECT_EQ(output.name_start, file_name_start(output.path)) << c.input;
        }
    }
}

#endif  // UNFCD_NAME_CASES_TEST_H_
