// Every text the two programs print, in one place, exactly as the user sees it.
#ifndef QARVEL_TEXTS_H
#define QARVEL_TEXTS_H

namespace texts {

inline constexpr char title_encryptor[] = "QARVEL QUICK AND SECRET UTILITY, VERSION 1.6D";
inline constexpr char title_decryptor[] = "QARVEL QUICK AND SECRET UTILITY, VERSION 1.6C";

inline constexpr const char *help[] = {
    "",
    "Example QARVEL or QARLIS commands:",
    "",
    "c:>qarvel address.txt password",
    "c:>qarlis address.txt password",
    "",
    "This is the most basic command. Those two items are always",
    "required when you use qarvel.",
    "",
    "You can also include * or ? such as:",
    "",
    "c:>qarvel add*.* password",
    "c:>qarvel c:\\temp\\*.* password",
    "",
};

inline constexpr char start[] = "\nstart\n";
inline constexpr char no_memory[] = "Not enough memory to allocate buffer\n";

// the encryptor
inline constexpr char bad_password[] = " Must be 4-20 characters as password !\n";
inline constexpr char enc_not_found[] = " !! file not found";
inline constexpr char enc_prompt[] = "file (%s) already exist ! overwrite y/n\r";
inline constexpr char enc_progress[] = "encrypt file from %s to %s             \n";
inline constexpr char enc_no_output[] = "Cannot open output file.\n";
inline constexpr char enc_no_base[] = "Cannot make an output name from %s: skipped\n";
inline constexpr char enc_too_large[] = "File too large for the format (2 GiB or more): %s: skipped\n";

// the decryptor
inline constexpr char dec_not_found[] = " ! file not found";
inline constexpr char dec_prompt[] = " File (%s) already exist ! overwrite y/n\r";
inline constexpr char dec_progress[] = "decrypt file %s to %s                     \n";
inline constexpr char dec_no_output[] = "Cannot open output file %s\n";
inline constexpr char wrong_version[] = "wrong version !!\n";
inline constexpr char wrong_structure[] = " ! wrong file structure\n";

// both
inline constexpr char no_input[] = "Cannot open input file %s\n";
inline constexpr char read_failed[] = "Cannot read input file %s\n";
inline constexpr char write_failed[] = "Cannot write output file %s\n";
inline constexpr char stdout_failed[] = "Cannot write standard output\n";
inline constexpr char closing[] = "                                                         ";

}  // namespace texts

#endif
