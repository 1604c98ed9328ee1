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

inline constexpr char too_many_args[] =
    "%d arguments given, 2 expected. An unquoted wildcard is expanded by the shell\n"
    "into many names; quote the pattern: %s \"*.txt\" password  (not %s *.txt password)\n";
inline constexpr char start[] = "\nstart\n";
inline constexpr char no_memory[] = "Not enough memory to allocate buffer\n";

// the encryptor
inline constexpr char bad_password[] = " Must be 4-20 characters as password !\n";
inline constexpr char enc_not_found[] = " !! file not found";
inline constexpr char enc_prompt[] = "file (%s) already exist ! overwrite y/n\r";
inline constexpr char enc_progress[] = "encrypt file from %s to %s             \n";
inline constexpr char enc_no_output[] = "Cannot open output file. %s";
inline constexpr char enc_skipped_qvl[] = "Skipped %s: its name contains .QVL, so it is taken for an encrypted file";
inline constexpr char enc_no_base[] = "Cannot make an output name from %s: skipped";
inline constexpr char enc_bad_name[] = "Cannot encrypt %s: its name could not be restored: skipped";
inline constexpr char enc_too_large[] = "File too large for the format (2 GiB or more): %s: skipped";
inline constexpr char enc_output_as[] =
    "%s would be encrypted to %s, which names a device here: encrypted to %s";

// the decryptor
inline constexpr char dec_not_found[] = " ! file not found";
inline constexpr char dec_prompt[] = " File (%s) already exist ! overwrite y/n\r";
inline constexpr char dec_progress[] = "decrypt file %s to %s                     \n";
inline constexpr char dec_no_output[] = "Cannot open output file %s";
inline constexpr char wrong_version[] = "wrong version !!\n";
inline constexpr char wrong_structure[] = " ! wrong file structure\n";

// both; the messages for standard error take a name and end with a reason
inline constexpr char no_input[] = "Cannot open input file %s";
inline constexpr char read_failed[] = "Cannot read input file %s";
inline constexpr char write_failed[] = "Cannot write output file %s";
inline constexpr char name_too_long[] = "Cannot make output file %s";
inline constexpr char search_failed[] = "Cannot search %s";
inline constexpr char examine_failed[] = "Cannot examine %s";
inline constexpr char remove_failed[] = "Cannot remove temporary file %s";
inline constexpr char stdout_failed[] = "Cannot write standard output\n";
inline constexpr char closing[] = "                                                         ";

// what is left behind, and outputs that are not yet safe on the disk
inline constexpr char remove_failed_output[] = "Cannot remove output file %s";
inline constexpr char left_in_place[] = "Output file %s is in place but may be incomplete";
inline constexpr char sync_failed[] = "Cannot bring the outputs in %s to the disk";

inline constexpr char about_file[] = "%s";

// what these programs add on standard output after the fixed texts
inline constexpr char version_encryptor[] = "qarvel 1.6D, file format 1.6";
inline constexpr char version_decryptor[] = "qarlis 1.6C, file format 1.6";
// where this system's user finds the manual: a manual page, or the text file
// shipped beside the programs where QARVEL_MANUAL_AS_TEXT (set by the build) is 1
inline constexpr const char *manual_encryptor[] = {
    "  The manual: man qarvel",
    "  The manual: qarvel.txt, shipped with qarvel.exe",
};
inline constexpr const char *manual_decryptor[] = {
    "  The manual: man qarlis",
    "  The manual: qarlis.txt, shipped with qarlis.exe",
};
inline constexpr const char *help_encryptor[] = {
    "On this system:",
    "  qarvel encrypts every file that matches FILES into NAME.QVL in the current directory.",
    "  Quote the pattern, or the shell expands it first: qarvel \"*.txt\" password",
    "  The password is 4 to 20 bytes; a letter outside ASCII takes two or more.",
    manual_encryptor[QARVEL_MANUAL_AS_TEXT],
};
inline constexpr const char *help_decryptor[] = {
    "On this system:",
    "  qarlis restores every NAME.QVL that matches FILES into the current directory,",
    "  under the name stored in it. FILES names the encrypted files, not the files",
    "  to restore: for address.QVL give address or address.QVL, not address.txt.",
    "  Quote the pattern, or the shell expands it first: qarlis \"*.QVL\" password",
    "  The password is the one qarvel was given, case-sensitive (Secret is not",
    "  secret); with another one nothing is restored.",
    manual_decryptor[QARVEL_MANUAL_AS_TEXT],
};

// and on standard error, each a line of its own
inline constexpr char password_length[] =
    "The password is %zu bytes long; it must be 4 to 20. A letter outside ASCII takes two bytes or more.";
inline constexpr char password_is_a_file[] =
    "The password is the name of a file here. An unquoted wildcard is expanded by the shell\n"
    "into many names; quote the pattern: %s \"%s\" password  (not %s %s password)";
inline constexpr char enc_would_replace[] = "Encrypting %s would replace %s";
inline constexpr char holds[] = ", which holds %s, encrypted on %04u-%02u-%02u";
inline constexpr char unreadable[] = " (its contents cannot be read: %s)";
inline constexpr char dec_would_replace[] = "Restoring %s would replace %s";
inline constexpr char enc_kept[] = "Kept %s: %s was not encrypted";
inline constexpr char dec_kept[] = "Kept %s: %s was not restored";
inline constexpr char no_answer[] = " (no answer: the input ended)";
inline constexpr char answer_unread[] = " (no answer: the input could not be read: %s)";
inline constexpr char wrong_password[] =
    "The password is not the one stored in %s: %s was not restored";
inline constexpr char codepage_password[] =
    "The password matched as typed on DOS, in code page %d: %s is restored with it";
inline constexpr char restored_as[] =
    "%s holds the name %s, which cannot be a name here: restored as %s";
inline constexpr char restored_as_dos[] =
    "%s holds the name %s in a DOS code page (437): restored as %s";
inline constexpr char ends_early[] = "%s ends early: %lld of its %lld stored bytes can be restored";
inline constexpr char header_cut[] = "the file ends inside its header (%zu of 328 bytes)";
// after a fatal error: the matches the run did not reach, up to ten named
inline constexpr char unreached[] = "Not reached: %s";
inline constexpr char unreached_more[] = " and %zu more";
// what matched but is never taken: said when nothing else matched, and
// counted after the walk
inline constexpr char hidden_not_taken[] = "%s is hidden: hidden files are not taken";
inline constexpr char folder_not_taken[] =
    "%s is a folder: folders are not taken; for the files in it: %s \"%s\" password";
inline constexpr char untaken[] = "Matched but not taken: hidden files %zu, folders %zu";
inline constexpr char interrupted[] = "Interrupted: %s was not written";
inline constexpr char interrupted_replace[] = "Interrupted: %s was not replaced; the old %s is kept";

// reasons of our own, where the system has none
inline constexpr char changed_while_read[] = "the file changed while it was read";
inline constexpr char not_regular[] = "not a regular file";
inline constexpr char too_long[] = "File name too long";
inline constexpr char is_the_input[] = "it is the file being read";
inline constexpr char not_encrypted[] = "not an encrypted file of this version";
inline constexpr char bad_length[] = "the stored length is negative";
inline constexpr char bad_stored_name[] =
    "the stored name is refused: empty, hidden, or with a slash or a control character";

// temporary outputs that a run stopped by a kill or a crash left here
inline constexpr char leftover[] =
    "%s was left here by a run that was stopped: it may hold all or part of %s. "
    "Check it and rename it, or delete it";
inline constexpr char leftover_unknown[] =
    "%s was left here by a run that was stopped: it may hold all or part of an output. "
    "Check it and rename it, or delete it";

}  // namespace texts

#endif
