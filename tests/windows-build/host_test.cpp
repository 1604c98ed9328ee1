// The Windows host: DOS paths, the names Windows refuses, names between
// UTF-8 and UTF-16, the directory search with our own matcher, the checks
// on outputs, and the temporary output.
#include "host.h"
#include "../../host/tempname.h"
#include "../../host/windows/wide.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

int exists(const std::string &name)
{
    int err = 0;
    int r = entry_exists(name, err);
    EXPECT_EQ(err, 0) << name;
    return r;
}

TEST(Split, DrivesRootsAndShares)
{
    struct {
        const char *arg, *dir, *pattern;
    } cases[] = {
        {"*.TXT", "", "*.TXT"},
        {"sub/*.*", "sub", "*.*"},
        {"sub\\*.*", "sub", "*.*"},
        {"a/b\\c/x?.t", "a/b\\c", "x?.t"},
        {"..\\up\\*", "..\\up", "*"},
        {"dir/", "dir", ""},
        {"\\*.*", "\\", "*.*"},
        {"/*.*", "/", "*.*"},
        {"C:\\TEMP\\*.*", "C:\\TEMP", "*.*"},
        {"c:/temp/x?.t", "c:/temp", "x?.t"},
        {"C:\\*.*", "C:\\", "*.*"},
        {"C:*.TXT", "C:", "*.TXT"},  // the current directory of drive C
        {"\\\\server\\share\\*.txt", "\\\\server\\share\\", "*.txt"},
        {"//server/share/dir/*.txt", "//server/share/dir", "*.txt"},
        {"ab:c", "", "ab:c"},
    };
    for (const auto &c : cases) {
        std::string dir, pattern;
        fnsplit(c.arg, dir, pattern);
        EXPECT_EQ(dir, c.dir) << c.arg;
        EXPECT_EQ(pattern, c.pattern) << c.arg;
    }
    // joined with the separator the user wrote last
    std::string dir, pattern;
    fnsplit("sub\\*", dir, pattern);
    EXPECT_EQ(path_join("sub", "a.txt"), "sub\\a.txt");
    EXPECT_EQ(path_join("C:\\", "a.txt"), "C:\\a.txt");
    EXPECT_EQ(path_join("C:", "a.txt"), "C:a.txt");
    EXPECT_EQ(path_join("\\\\server\\share\\", "a.txt"), "\\\\server\\share\\a.txt");
    fnsplit("../*.txt", dir, pattern);
    EXPECT_EQ(path_join(dir, "a.txt"), "../a.txt");
    fnsplit("c:/x\\*.txt", dir, pattern);
    EXPECT_EQ(path_join(dir, "a.txt"), "c:/x\\a.txt");
}

TEST(Names, RestoredUnderANameWindowsCanHold)
{
    struct {
        const char *stored, *restored;
    } cases[] = {
        {"CON", "CON_"}, {"con.txt", "con_.txt"}, {"aux.txt", "aux_.txt"}, {"Nul", "Nul_"},
        {"PRN.log", "PRN_.log"}, {"COM1", "COM1_"}, {"com9.dat", "com9_.dat"},
        {"LPT1.txt", "LPT1_.txt"}, {"lpt9", "lpt9_"}, {"COM\xC2\xB9.txt", "COM\xC2\xB9_.txt"},
        {"COM0", "COM0_"}, {"lpt0.txt", "lpt0_.txt"}, {"LPT\xC2\xB3", "LPT\xC2\xB3_"},
        {"COM\xC2\xB2.a.b", "COM\xC2\xB2_.a.b"}, {"CONIN$", "CONIN$_"}, {"conout$.txt", "conout$_.txt"},
        {"NUL.tar.gz", "NUL_.tar.gz"}, {"nul  .txt", "nul  _.txt"}, {"NUL..txt", "NUL_..txt"},
        {"aux .txt", "aux _.txt"}, {"aux.tar.gz", "aux_.tar.gz"},
        {"notes-10:30.txt", "notes-10_30.txt"}, {"a<b>c", "a_b_c"}, {"a\"b|c", "a_b_c"},
        {"what?", "what_"}, {"x*", "x_"}, {"back\\slash", "back_slash"}, {"C:X.TXT", "C_X.TXT"},
        {"dot.", "dot_"}, {"space ", "space_"}, {"dots..", "dots._"}, {"con.", "con_"},
        {"tab\tx", "tab_x"},
        // not UTF-8: a DOS name in code page 437
        {"\x8E" "RGER.TXT", "\xC3\x84RGER.TXT"}, {"\xE9t\xE9.txt", "\xCE\x98t\xCE\x98.txt"},
        {"CAF\x90:1.TXT", "CAF\xC3\x89_1.TXT"},
        // names Windows holds as they are
        {"auxiliary.txt", "auxiliary.txt"}, {"con-fig.txt", "con-fig.txt"},
        {"com10.txt", "com10.txt"}, {"COM", "COM"}, {"lpt.txt", "lpt.txt"}, {"COM\xC2\xB4", "COM\xC2\xB4"},
        {"LPT\xC2\xB9\xC2\xB9", "LPT\xC2\xB9\xC2\xB9"}, {"CONIN", "CONIN"}, {"x.con", "x.con"},
        {"console", "console"}, {"r\xC3\xA9sum\xC3\xA9.txt", "r\xC3\xA9sum\xC3\xA9.txt"},
        {"\xC3\x9C" "bersicht.txt", "\xC3\x9C" "bersicht.txt"}, {"a b.c d", "a b.c d"},
        {"x.QVL", "x.QVL"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(restored_name(c.stored), c.restored) << c.stored;

    // a name made to fit must fit: the longer part, here the extension,
    // gives up what the `_` added, and the name still may not end in a
    // space; a pair of surrogates is not split
    std::string z(251, 'z'), smile;
    for (int i = 0; i < 125; ++i)
        smile += "\xF0\x9F\x98\x80";
    struct {
        std::string stored, restored;
    } long_names[] = {
        {"CON." + z, "CON_." + z.substr(1)},
        {"aux." + z.substr(2) + " z", "aux_." + z.substr(2) + "_"},
        {"NUL.z" + smile, "NUL_.z" + smile.substr(4)},
        {std::string(255, 'a'), std::string(255, 'a')},
        {"lpt1.txt" + std::string(247, 'x'), "lpt1_.txt" + std::string(246, 'x')},
    };
    for (const auto &c : long_names) {
        std::string r = restored_name(c.stored);
        EXPECT_EQ(r, c.restored) << c.stored;
        EXPECT_TRUE(name_fits(r)) << r;
    }

    // the output qarvel names is no device: NUL.TXT makes NUL_.QVL
    EXPECT_EQ(output_name("NUL.QVL"), "NUL_.QVL");
    EXPECT_EQ(output_name("com0.QVL"), "com0_.QVL");
    EXPECT_EQ(output_name("NULL.QVL"), "NULL.QVL");
    EXPECT_TRUE(name_fits(std::string(255, 'a')));
    EXPECT_FALSE(name_fits(std::string(256, 'a')));
    // 255 UTF-16 units: "é" is two bytes but one unit
    std::string e;
    for (int i = 0; i < 255; ++i)
        e += "\xC3\xA9";
    EXPECT_TRUE(name_fits(e));
}

TEST(Names, TravelBetweenUtf8AndUtf16Unchanged)
{
    for (const wchar_t *w : {L"r\u00e9sum\u00e9.txt", L"\u00dcbersicht.txt", L"\U0001F600.txt",
                             L"plain"}) {
        std::string n = narrow(w);
        bool ok = false;
        EXPECT_EQ(widen(n, &ok), w);
        EXPECT_TRUE(ok);
    }
    EXPECT_EQ(narrow(L"r\u00e9sum\u00e9.txt"), "r\xC3\xA9sum\xC3\xA9.txt");
    // a name with an unpaired surrogate is a legal Windows name
    std::wstring lone = {L'a', static_cast<wchar_t>(0xD800), L'b'};
    bool ok = false;
    EXPECT_EQ(widen(narrow(lone), &ok), lone);
    EXPECT_TRUE(ok);
    widen("\xE9t\xE9", &ok);
    EXPECT_FALSE(ok);
}

TEST(Paths, GivenToTheSystemWhole)
{
    wchar_t cwd[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, cwd);
    ASSERT_GT(n, 2u);
    ASSERT_EQ(cwd[1], L':') << "the tests run in a folder on a drive";
    std::string here = narrow(cwd, n), drive = here.substr(0, 2);
    if (here.back() == '\\')
        here.pop_back();
    struct {
        std::string path, full;
    } cases[] = {
        {"AUX.QVL", here + "\\AUX.QVL"},
        {"sub/../CON.QVL", here + "\\CON.QVL"},
        {".\\a\\.\\b//c", here + "\\a\\b\\c"},
        // what the system's own parsing drops goes here too
        {"dir.\\name. .", here + "\\dir\\name"},
        {"a...\\b", here + "\\a...\\b"},
        {drive + "x.txt", here + "\\x.txt"},
        {"\\x\\y", drive + "\\x\\y"},
        {"C:\\x\\y\\..\\z", "C:\\x\\z"},
        {"c:/x/y", "c:\\x\\y"},
        {"C:\\..\\..", "C:\\"},
        {"C:\\", "C:\\"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(narrow(long_path(c.path)), "\\\\?\\" + c.full) << c.path;
    EXPECT_EQ(narrow(long_path("\\\\server\\share\\dir\\..\\f.txt")), "\\\\?\\UNC\\server\\share\\f.txt");
    EXPECT_EQ(narrow(long_path("//server/share/NUL.QVL")), "\\\\?\\UNC\\server\\share\\NUL.QVL");
    // what is already a path for the system stays as it is
    EXPECT_EQ(narrow(long_path("\\\\?\\C:\\a\\..\\b")), "\\\\?\\C:\\a\\..\\b");
}

// a scratch folder that is the current directory while the test runs
class Folder : public ::testing::Test {
protected:
    std::wstring dir, before;
    void SetUp() override
    {
        wchar_t tmp[MAX_PATH], cwd[MAX_PATH];
        ASSERT_NE(GetTempPathW(MAX_PATH, tmp), 0u);
        ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, cwd), 0u);
        before = cwd;
        dir = std::wstring(tmp) + L"qarvel-host-" + std::to_wstring(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
        ASSERT_TRUE(SetCurrentDirectoryW(dir.c_str()));
    }
    void TearDown() override
    {
        SetCurrentDirectoryW(before.c_str());
        // by whole paths: a file named AUX.QVL or a tree past 260
        // characters goes too
        remove_tree(long_path(narrow(dir)));
    }
    static void remove_tree(const std::wstring &p)
    {
        WIN32_FIND_DATAW e;
        HANDLE h = FindFirstFileW((p + L"\\*").c_str(), &e);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                std::wstring name = e.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                std::wstring q = p + L"\\" + name;
                SetFileAttributesW(q.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    remove_tree(q);
                else
                    DeleteFileW(q.c_str());
            } while (FindNextFileW(h, &e));
            FindClose(h);
        }
        RemoveDirectoryW(p.c_str());
    }
    static void make(const std::string &name, const std::string &bytes, DWORD attr = 0)
    {
        HANDLE h = CreateFileW(long_path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
        DWORD n;
        ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
        CloseHandle(h);
        if (attr)
            ASSERT_TRUE(SetFileAttributesW(long_path(name).c_str(), attr));
    }
    static std::string content(const std::string &name)
    {
        stream s;
        int64_t size = -1;
        if (open_input(s, name, size) != 0)
            return "(none)";
        std::string bytes(static_cast<size_t>(size), '\0');
        EXPECT_EQ(s.read(bytes.data(), bytes.size()), size);
        return bytes;
    }
};

TEST_F(Folder, SearchTakesVisibleFilesOnlyWithOurMatcher)
{
    make("b.txt", "b");
    make("a.txt", "a");
    make("r\xC3\xA9sum\xC3\xA9.txt", "r");
    make(".dot.txt", "d");
    make("hidden.txt", "h", FILE_ATTRIBUTE_HIDDEN);
    make("system.txt", "s", FILE_ATTRIBUTE_SYSTEM);
    make("longfilename.text", "l");  // its short name LONGFI~1.TEX is no match for *.tex
    ASSERT_TRUE(CreateDirectoryW(L"dir.txt", nullptr));

    ffblk f;
    ASSERT_EQ(findfirst("", "*.TXT", &f), 0);
    std::vector<std::string> seen{f.ff_name};
    make("later.txt", "made during the walk");
    while (findnext(&f) == 0)
        seen.push_back(f.ff_name);
    EXPECT_EQ(seen, (std::vector<std::string>{"a.txt", "b.txt", "r\xC3\xA9sum\xC3\xA9.txt"}));
    EXPECT_TRUE(f.errors.empty());

    EXPECT_EQ(findfirst("", "*.tex", &f), -1);
    EXPECT_TRUE(f.errors.empty());
    // the same folder by its full name, and by the current directory of its drive
    std::string full = narrow(dir);
    ASSERT_EQ(findfirst(full, "a.*", &f), 0);
    EXPECT_EQ(f.ff_name, "a.txt");
    ASSERT_EQ(findfirst(full.substr(0, 2), "a.*", &f), 0);
    EXPECT_EQ(f.ff_name, "a.txt");
    // a folder that is not there is a failure to report, not an empty one
    EXPECT_EQ(findfirst("missing", "*.*", &f), -1);
    ASSERT_EQ(f.errors.size(), 1u);
    EXPECT_EQ(f.errors[0].first, "");
    EXPECT_EQ(f.errors[0].second, ERROR_PATH_NOT_FOUND);
}

TEST_F(Folder, OutputChecks)
{
    make("plain.txt", "p");
    make("readonly.txt", "r", FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(CreateDirectoryW(L"folder", nullptr));

    EXPECT_EQ(exists("plain.txt"), 1);
    EXPECT_EQ(exists("folder"), 1);
    EXPECT_EQ(exists("missing.txt"), 0);
    EXPECT_EQ(exists("missing\\x.txt"), 0);

    EXPECT_EQ(writable("plain.txt"), 0);
    EXPECT_EQ(writable("missing.txt"), 0);
    EXPECT_NE(writable("folder"), 0);
    EXPECT_NE(writable("readonly.txt"), 0);

    stream in;
    int64_t size = -1;
    ASSERT_EQ(open_input(in, "plain.txt", size), 0);
    EXPECT_EQ(size, 1);
    EXPECT_TRUE(same_file(in, "plain.txt"));
    EXPECT_TRUE(same_file(in, "PLAIN.TXT"));  // one file, whatever the case
    EXPECT_FALSE(same_file(in, "readonly.txt"));
    EXPECT_FALSE(same_file(in, "missing.txt"));

    // a device is no file to read; NUL in a folder is a name like any other
    stream dev;
    EXPECT_EQ(open_input(dev, "\\\\.\\NUL", size), NOT_REGULAR);
    stream nul;
    EXPECT_EQ(open_input(nul, "NUL", size), ERROR_FILE_NOT_FOUND);
    stream none;
    EXPECT_EQ(open_input(none, "missing.txt", size), ERROR_FILE_NOT_FOUND);
    std::string why = error_text(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(why.find_first_of("\r\n"), std::string::npos) << why;
}

TEST_F(Folder, DeviceNamesAndLongPathsAreFilesLikeAnyOther)
{
    // files that the system's parsing would take for devices: only a whole
    // path reaches them
    const std::vector<std::string> names{"AUX.QVL", "COM1.QVL", "CON.QVL", "NUL.TXT", "lpt0.txt"};
    for (const auto &name : names) {
        make(name, name);
        stream in;
        int64_t size = -1;
        ASSERT_EQ(open_input(in, name, size), 0) << name;
        EXPECT_EQ(size, static_cast<int64_t>(name.size())) << name;
        EXPECT_EQ(content(name), name);
        EXPECT_EQ(exists(name), 1) << name;
        EXPECT_TRUE(regular_file(name)) << name;
        EXPECT_TRUE(same_file(in, name)) << name;
        EXPECT_EQ(writable(name), 0) << name;
    }
    ffblk f;
    ASSERT_EQ(findfirst("", "*.*", &f), 0);
    std::vector<std::string> seen{f.ff_name};
    while (findnext(&f) == 0)
        seen.push_back(f.ff_name);
    EXPECT_EQ(seen, names);
    // an output and its temporary file by whole paths too
    stream s;
    ASSERT_EQ(create_temp(s, "NUL_.QVL"), 0);
    ASSERT_TRUE(s.write("out", 3));
    EXPECT_EQ(place_new(s, "NUL_.QVL"), 0);
    EXPECT_TRUE(s.close());
    EXPECT_EQ(content("NUL_.QVL"), "out");
    EXPECT_EQ(remove_file("NUL.TXT"), 0);
    EXPECT_EQ(exists("NUL.TXT"), 0);

    // a folder deeper than 260 characters, named as the user would
    std::string deep = "sub";
    for (int i = 0; i < 14; ++i) {
        ASSERT_TRUE(CreateDirectoryW(long_path(deep).c_str(), nullptr)) << deep.size();
        deep += "\\" + std::string(20, static_cast<char>('a' + i));
    }
    ASSERT_TRUE(CreateDirectoryW(long_path(deep).c_str(), nullptr));
    ASSERT_GT(narrow(dir).size() + deep.size(), 300u);
    std::string file = deep + "\\A.QVL";
    make(file, "deep down");
    ASSERT_EQ(findfirst(deep, "*.QVL", &f), 0);
    EXPECT_EQ(f.ff_name, "A.QVL");
    EXPECT_TRUE(f.errors.empty());
    EXPECT_EQ(content(file), "deep down");
    EXPECT_EQ(exists(file), 1);
    EXPECT_TRUE(regular_file(file));
    // and by its full name
    ASSERT_EQ(findfirst(narrow(dir) + "\\" + deep, "A.*", &f), 0);
    EXPECT_EQ(f.ff_name, "A.QVL");
}

TEST_F(Folder, TemporaryOutputIsPlacedWholeOrNotAtAll)
{
    make("old.QVL", "old");
    stream s;
    ASSERT_EQ(create_temp(s, "old.QVL"), 0);
    std::string temp = temp_name(s);
    EXPECT_EQ(exists(temp), 1);
    // a leftover of a killed run says which output it was to become
    std::string output;
    EXPECT_TRUE(temp_output(temp, output) && output == "old.QVL") << temp;
    EXPECT_TRUE(leftover_temps().empty()) << "our own temporary file is no leftover";
    ASSERT_TRUE(s.write("new", 3));

    // a file that took the name meanwhile is kept, and so is our stream
    EXPECT_EQ(place_new(s, "old.QVL"), NAME_TAKEN);
    EXPECT_TRUE(s.is_open());
    EXPECT_EQ(content("old.QVL"), "old");
    EXPECT_EQ(exists(temp), 1);
    ASSERT_EQ(sync_file(s), 0);
    EXPECT_EQ(copy_mode(s, "old.QVL"), 0);
    EXPECT_EQ(place_over(s, "old.QVL"), 0);
    EXPECT_TRUE(s.is_open());
    EXPECT_TRUE(s.close());
    EXPECT_EQ(content("old.QVL"), "new");
    EXPECT_EQ(exists(temp), 0);
    // once placed, the file is no longer ours to remove
    EXPECT_EQ(discard_temp(s), 0);
    EXPECT_EQ(content("old.QVL"), "new");

    ASSERT_EQ(create_temp(s, "fresh.QVL"), 0);
    ASSERT_TRUE(s.write("fresh", 5));
    EXPECT_EQ(place_new(s, "fresh.QVL"), 0);
    EXPECT_TRUE(s.close());
    EXPECT_EQ(content("fresh.QVL"), "fresh");
    EXPECT_EQ(sync_outputs(), 0);
    EXPECT_EQ(remove_file("fresh.QVL"), 0);
    EXPECT_EQ(exists("fresh.QVL"), 0);
    EXPECT_EQ(remove_file("fresh.QVL"), ERROR_FILE_NOT_FOUND);

    ASSERT_EQ(create_temp(s, "gone.QVL"), 0);
    temp = temp_name(s);
    EXPECT_EQ(discard_temp(s), 0);
    EXPECT_EQ(exists(temp), 0);
}

TEST_F(Folder, ConsoleEventRemovesTheTemporaryFileTheMainThreadHolds)
{
    stream s;
    ASSERT_EQ(create_temp(s, "part.QVL"), 0);
    ASSERT_TRUE(s.write("part", 4));
    std::string temp = temp_name(s);
    // what the handler does, on a thread of its own, while s stays open
    HANDLE t = CreateThread(
        nullptr, 0,
        [](void *) -> DWORD {
            temp_lock();
            bool ok = temp_remove_now();
            temp_unlock();
            return ok ? 0 : 1;
        },
        nullptr, 0, nullptr);
    ASSERT_NE(t, nullptr);
    WaitForSingleObject(t, INFINITE);
    DWORD code = 2;
    GetExitCodeThread(t, &code);
    CloseHandle(t);
    EXPECT_EQ(code, 0u);
    s.close();
    EXPECT_EQ(exists(temp), 0);
    EXPECT_EQ(discard_temp(s), 0);
}

}  // namespace
