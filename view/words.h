// Words for people, in the user's language: alphaview's messages, help,
// summary and pictures go through gettext, with English in the code and
// the translations in po/. The relay's texts are its own and never
// translated. Numbers in words follow the user's locale (31,4 % in pt_BR);
// everything read by programs, the picture's coordinates among them, keeps
// the C locale's.
#ifndef VIEW_WORDS_H_
#define VIEW_WORDS_H_

#include <libintl.h>

#include <string>

// gettext's own name for it, which xgettext and translators' tools know.
#define _(text) gettext(text)  // NOLINT(bugprone-reserved-identifier)
#define N_(text) text
// A plural's two forms, marked for the catalog, to be looked up later.
#define NP_(one, many) one, many

inline constexpr char kTextDomain[] = "sysvsem-demos";

// Takes the user's language from the environment, as GNU tools do
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), with the catalogs in folder, and
// the user's numbers for Say.
void StartLanguage(const std::string& folder);

// Speaks `language` until SpeakAsUser: "en" for the code's own words, else
// the name of one of the catalogs, with its numbers where this machine has
// its locale (C's where it has not). For a file that carries its words in
// more than one language.
void SpeakIn(const char* language);
void SpeakAsUser();

// printf's formatting, with numbers written as the user's locale writes
// them once StartLanguage has run, and as C writes them before.
std::string Say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reads a number as C writes it (0.5), or as the user's locale does (0,5
// in pt_BR), as GNU tools read them; strtod's end and errno.
double ReadNumber(const char* text, char** end);

// Says it on standard error as Say words it: "alphaview: ", the words and
// a newline.
void Complain(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif  // VIEW_WORDS_H_
