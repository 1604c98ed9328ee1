// How both programs start, run for real.
#include "harness.h"
#include "launcher/windows.h"

namespace {

const std::string usage =
    "\n"
    "Example QARVEL or QARLIS commands:\n"
    "\n"
    "c:>qarvel address.txt password\n"
    "c:>qarlis address.txt password\n"
    "\n"
    "This is the most basic command. Those two items are always\n"
    "required when you use qarvel.\n"
    "\n"
    "You can also include * or ? such as:\n"
    "\n"
    "c:>qarvel add*.* password\n"
    "c:>qarvel c:\\temp\\*.* password\n"
    "\n";

}  // namespace

class Startup : public scratch {};

TEST_F(Startup, WrongArgumentCountShowsTitleAndUsage)
{
    struct {
        const std::string &prog;
        std::string title;
    } programs[] = {
        {qarvel, "QARVEL QUICK AND SECRET UTILITY, VERSION 1.6D\n"},
        {qarlis, "QARVEL QUICK AND SECRET UTILITY, VERSION 1.6C\n"},
    };
    input("A.TXT", "untouched");
    for (const auto &p : programs)
        for (const auto &args : std::vector<std::vector<std::string>>{{}, {"A.TXT"}, {"A.TXT", "pass", "extra"}}) {
            result r = run(p.prog, args, dir);
            EXPECT_EQ(r.status, 1) << args.size();
            EXPECT_EQ(r.out, p.title + usage) << args.size();
            // too many: most likely a wildcard the shell expanded, which
            // standard error explains
            if (args.size() > 2) {
                EXPECT_TRUE(r.err.starts_with("3 arguments given, 2 expected")) << r.err;
            } else {
                EXPECT_EQ(r.err, "") << args.size();
            }
            EXPECT_EQ(list_dir(dir), std::vector<std::string>{"A.TXT"});
        }
}

TEST_F(Startup, HelpAndVersionAsALinuxToolGivesThem)
{
    // the manual as the system under test ships it
    bool win = windows_target();
    struct {
        const std::string &prog;
        std::string title, version, help;
    } programs[] = {
        {qarvel, "QARVEL QUICK AND SECRET UTILITY, VERSION 1.6D\n", "qarvel 1.6D, file format 1.6\n",
         "On this system:\n"
         "  qarvel encrypts every file that matches FILES into NAME.QVL in the current directory.\n"
         "  Quote the pattern, or the shell expands it first: qarvel \"*.txt\" password\n"
         "  The password is 4 to 20 bytes; a letter outside ASCII takes two or more.\n"
         "  The manual: " + std::string(win ? "qarvel.txt, shipped with qarvel.exe" : "man qarvel") + "\n"},
        {qarlis, "QARVEL QUICK AND SECRET UTILITY, VERSION 1.6C\n", "qarlis 1.6C, file format 1.6\n",
         "On this system:\n"
         "  qarlis restores every NAME.QVL that matches FILES into the current directory,\n"
         "  under the name stored in it. FILES names the encrypted files, not the files\n"
         "  to restore: for address.QVL give address or address.QVL, not address.txt.\n"
         "  Quote the pattern, or the shell expands it first: qarlis \"*.QVL\" password\n"
         "  The password is the one qarvel was given, case-sensitive (Secret is not\n"
         "  secret); with another one nothing is restored.\n"
         "  The manual: " + std::string(win ? "qarlis.txt, shipped with qarlis.exe" : "man qarlis") + "\n"},
    };
    for (const auto &p : programs) {
        // the usage as the wrong argument count shows it, then this system's lines
        result r = run(p.prog, {"--help"}, dir);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, p.title + usage + p.help);
        EXPECT_EQ(r.err, "");
        r = run(p.prog, {"--version"}, dir);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, p.title + p.version);
        // only alone: with a password it is a pattern like any other
        r = run(p.prog, {"--help", "password"}, dir);
        EXPECT_NE(r.out.find("start"), std::string::npos);
        EXPECT_EQ(r.status, 1);
    }
    EXPECT_TRUE(list_dir(dir).empty());
}

TEST_F(Startup, SuccessfulStartThenTheRun)
{
    // nothing to find, so each run ends right after its start
    result r = qarvel_run({"C:\\NOTHING\\*.*", "password"});
    EXPECT_EQ(r.out, "QARVEL QUICK AND SECRET UTILITY, VERSION 1.6D\n\nstart\n !! file not found");
    r = qarlis_run({"C:NOTHING", "password"});
    EXPECT_EQ(r.out, "QARVEL QUICK AND SECRET UTILITY, VERSION 1.6C\n\nstart\n ! file not found");
}
