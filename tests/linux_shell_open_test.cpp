// The Linux stand-in's shell "open" verb, which Space at the closing prompt
// calls: the desktop's viewer where there is a desktop, else the user's
// pager ($PAGER, then less, then more) started directly; what each outcome
// returns, as the Windows shell would.
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "standin/win32_api.h"
#include "tests/test_support.h"

namespace {

// One environment variable set (or unset, for NULL) while this lives.
class EnvironmentValue {
 public:
  EnvironmentValue(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvironmentValue() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

// Programs that note how they were started in "calls", each line the
// program's name and an argument ("less drevix.txt"), and one that fails.
void MakeProgram(const std::string& folder, const std::string& name, const std::string& script) {
  MakeFolder(folder);
  const std::string path = folder + "/" + name;
  WriteWholeFile(path, "#!/bin/sh\n" + script);
  chmod(path.c_str(), 0755);
}

std::string Noting(const std::string& name) {
  return "for a in \"$@\"; do echo \"" + name + " $a\" >> calls; done\n";
}

TEST(ShellOpen, OpensWithTheDesktopOrTheFirstPagerThatStarts) {
  struct Case {
    const char* what;
    const char* pager;    // $PAGER, NULL for none
    const char* display;  // $DISPLAY, NULL for none
    bool less, more;      // on PATH
    const char* file;     // what the shell is asked to open
    unsigned result;
    std::string calls;
  } cases[] = {
      {"$PAGER before less", "pager", nullptr, true, true, "drevix.txt", 42, "pager drevix.txt\n"},
      {"$PAGER's words split", "pager -R  -S", nullptr, true, true, "drevix.txt", 42,
       "pager -R\npager -S\npager drevix.txt\n"},
      {"no $PAGER: less", nullptr, nullptr, true, true, "drevix.txt", 42, "less drevix.txt\n"},
      {"empty $PAGER: less", "", nullptr, true, true, "drevix.txt", 42, "less drevix.txt\n"},
      {"a $PAGER that is no program: less", "drevix-no-such-pager", nullptr, true, true,
       "drevix.txt", 42, "less drevix.txt\n"},
      {"no less: more", nullptr, nullptr, false, true, "drevix.txt", 42, "more drevix.txt\n"},
      {"a failing $PAGER is reported, less not tried", "failing", nullptr, true, true,
       "drevix.txt", SE_ERR_NOASSOC, ""},
      {"no pager at all", nullptr, nullptr, false, false, "drevix.txt", SE_ERR_NOASSOC, ""},
      {"a desktop: its viewer", "pager", ":99", true, true, "drevix.txt", 42,
       "xdg-open drevix.txt\n"},
      {"no report", "pager", nullptr, true, true, "missing.txt", ERROR_FILE_NOT_FOUND, ""},
  };
  for (const Case& c : cases) {
    WorkingFolder folder;
    WriteWholeFile("drevix.txt", "v0.6a\r\n");
    const std::string bin = folder.path() + "/bin";
    MakeProgram(bin, "pager", Noting("pager"));
    MakeProgram(bin, "failing", "exit 3\n");
    MakeProgram(bin, "xdg-open", Noting("xdg-open"));
    if (c.less) MakeProgram(bin, "less", Noting("less"));
    if (c.more) MakeProgram(bin, "more", Noting("more"));
    // PATH holds these programs alone, besides the shell that runs them.
    EnvironmentValue path("PATH", bin.c_str());
    EnvironmentValue pager("PAGER", c.pager);
    EnvironmentValue display("DISPLAY", c.display);
    EnvironmentValue wayland("WAYLAND_DISPLAY", nullptr);
    HINSTANCE result = ShellExecuteA(NULL, "open", c.file, NULL, NULL, SW_SHOW);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(result), c.result) << c.what;
    EXPECT_EQ(ReadWholeFile("calls"), c.calls) << c.what;
  }
}

}  // namespace
