#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "foundation/PathText.h"
#include "platform/PathDisplay.h"
#include "platform/UserFolders.h"

namespace ostrilan::testing {
namespace {

// Sets an environment variable for the scope and puts the old value back.
class VariableScope {
  public:
    VariableScope(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~VariableScope() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// A home spelt with trailing slashes is the same folder: it has its name, it reads as "~", and the
// folders below it are spelt without a doubled slash.
TEST(UserFoldersTest, AHomeEndingInASlashIsTheFolderItself) {
    VariableScope data("XDG_DATA_HOME", nullptr);
    for (const char* given : {"/srv/people/u/", "/srv/people/u//", "/srv/people/u"}) {
        SCOPED_TRACE(given);
        VariableScope home("HOME", given);
        EXPECT_EQ(platform::homeDirectory(), "/srv/people/u");
        EXPECT_EQ(PathText::lastPathComponent(platform::homeDirectory()), "u");
        EXPECT_EQ(Fmt::path("/srv/people/u"), "~");
        EXPECT_EQ(Fmt::path("/srv/people/u/notes"), "~/notes");
        EXPECT_EQ(platform::applicationSupportDirectory(), "/srv/people/u/.local/share");
    }
    VariableScope root("HOME", "/");
    EXPECT_EQ(platform::homeDirectory(), "/");
}

} // namespace
} // namespace ostrilan::testing
