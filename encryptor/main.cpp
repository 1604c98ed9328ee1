// qarvel: encrypt every file matching a pattern into NAME.QVL here
#include "qarvel.h"

#include <cstdio>
#include <cstring>

const char *const program_title = texts::title_encryptor;

static bool contains_qvl(const std::string &s)
{
    for (size_t i = 0; i + 4 <= s.size(); ++i)
        if (s[i] == '.' && strncasecmp(s.c_str() + i + 1, "QVL", 3) == 0)
            return true;
    return false;
}

int main(int argc, char **argv)
{
    std::string fn;
    std::string pwd = entry(argc, argv, fn);

    if (pwd.size() < 4 || pwd.size() > 20) {
        printf("%s", texts::bad_password);
        leave(1);
    }
    if (fn.find('.') == std::string::npos)
        fn += ".*";
    search(fn, texts::enc_not_found, ffname);
    do {
        no_dup = 1;
        if (contains_qvl(ffname.ff_name)) {
            // the walk ends here; say so when it leaves files behind
            size_t left = ffname.found.size() - ffname.next;
            if (left > 0) {
                fflush(stdout);
                fprintf(stderr, texts::enc_stopped, shown(ffname.ff_name).c_str(), left);
            }
            break;
        }
        writeheader(ffname.ff_name, pwd);
        if (no_dup == 1) {
            encrypt_body();
            finish_file(texts::enc_prompt, replacing);
        }
    } while (findnext(&ffname) == 0);

    finish_run();
}
