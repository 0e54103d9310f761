#include "output_file.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

// Each test works in a scratch directory of its own, with a folder `d` for
// the outputs, removed with whatever is left in it.
class OutputDirectoryTest : public testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp")
            + "/unfcd-directory.XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        ASSERT_EQ(mkdir(path("d").c_str(), 0777), 0);
    }
    void TearDown() override
    {
        for (const char* name : {"d", "old"})
            rmdir(path(name).c_str());
        rmdir(dir.c_str());
    }
    std::string path(const char* name) const { return dir + "/" + name; }

    // An output to be published as d/NAME (never created: only its
    // directory is taken).
    std::unique_ptr<OutputFile> output_in_d(const char* name) const
    {
        auto output = std::make_unique<OutputFile>();
        output->path = path("d") + "/" + name;
        output->name_start = output->path.size() - std::string(name).size();
        return output;
    }

    std::string dir;
};

TEST_F(OutputDirectoryTest, OneDescriptorForTheOutputsOfAFolder)
{
    OutputFacts facts;
    auto a = output_in_d("A.ISO");
    auto b = output_in_d("B.ISO");
    ASSERT_EQ(output_prepare_publication(*a, facts), 0);
    ASSERT_EQ(output_prepare_publication(*b, facts), 0);
    ASSERT_TRUE(a->directory);
    EXPECT_GE(a->directory->fd, 0);
    EXPECT_EQ(a->directory, b->directory) << "the folder was opened again for the next output";
    // Closed with the last output that holds it: the next one opens it anew.
    a.reset();
    b.reset();
    EXPECT_TRUE(facts.directory.expired());
    auto c = output_in_d("C.ISO");
    ASSERT_EQ(output_prepare_publication(*c, facts), 0);
    EXPECT_GE(c->directory->fd, 0);
}

TEST_F(OutputDirectoryTest, AnotherFolderUnderThePathIsOpenedForItself)
{
    OutputFacts facts;
    auto a = output_in_d("A.ISO");
    ASSERT_EQ(output_prepare_publication(*a, facts), 0);
    // The folder renamed and another made in its place while a's output is
    // under way: the next output's folder is the new one.
    ASSERT_EQ(rename(path("d").c_str(), path("old").c_str()), 0);
    ASSERT_EQ(mkdir(path("d").c_str(), 0777), 0);
    auto b = output_in_d("B.ISO");
    ASSERT_EQ(output_prepare_publication(*b, facts), 0);
    EXPECT_NE(a->directory, b->directory);
    struct stat opened {};
    struct stat now {};
    ASSERT_EQ(fstat(b->directory->fd, &opened), 0);
    ASSERT_EQ(stat(path("d").c_str(), &now), 0);
    EXPECT_EQ(opened.st_ino, now.st_ino);
}

}  // namespace
