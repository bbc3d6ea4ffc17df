// A fresh temporary HOME for each test, removed afterwards.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace telmoro::test {

// Points HOME at a new directory for each test and restores the old value afterwards. Code under
// test that derives paths from HOME therefore writes only into that directory.
class TempHomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/telmoro-home-XXXXXX";
        // mkdtemp fills in the XXXXXX in tmpl itself, so tmpl then holds the created path.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        home_ = tmpl;
        // An unset HOME is kept apart from an empty one, so TearDown can unset it rather than set
        // it to "".
        if (const char* old = std::getenv("HOME")) old_home_ = old;
        ::setenv("HOME", home_.c_str(), 1);
    }
    void TearDown() override {
        if (old_home_)
            ::setenv("HOME", old_home_->c_str(), 1);
        else
            ::unsetenv("HOME");
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing inside teardown.
        std::filesystem::remove_all(home_, ec);
    }

    std::filesystem::path dir() const { return home_ / "Library" / "Application Support" / "telmoro"; }

    void write(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        // Binary mode writes the exact bytes with no newline translation, and the file is
        // truncated first.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static unsigned mode_of(const std::filesystem::path& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return 0;
        // Keeps the permission bits plus setuid, setgid and sticky. A failed stat returns 0.
        return st.st_mode & 07777;
    }

    std::filesystem::path home_;
    std::optional<std::string> old_home_;
};

}  // namespace telmoro::test
