// The user's language and numbers.
#include "view/words.h"

#include <unistd.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <string>

#include "ipc/write.h"

namespace {

// The user's numeric conventions, for words only; 0 until it is known.
locale_t g_user_numbers = nullptr;

// The user's numbers while SpeakIn speaks another language, and the
// locale its words are looked up in: gettext reads LANGUAGE in any locale
// but C, so the C locale's words in UTF-8 stand in for the user's.
locale_t g_users_own_numbers = nullptr;
locale_t g_spoken_numbers = nullptr;
locale_t g_speaking = nullptr;
std::string g_users_language;
bool g_had_language = false;

// Say's words, from a list of arguments.
std::string SayList(const char* format, std::va_list args) {
  const locale_t before =
      g_user_numbers != nullptr ? uselocale(g_user_numbers) : nullptr;
  std::va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  if (before != nullptr) uselocale(before);
  return text;
}

}  // namespace

void StartLanguage(const std::string& folder) {
  std::setlocale(LC_ALL, "");
  g_user_numbers = newlocale(LC_NUMERIC_MASK, "", nullptr);
  // Numbers read or written for programs stay in the C form.
  std::setlocale(LC_NUMERIC, "C");
  bindtextdomain(kTextDomain, folder.c_str());
  bind_textdomain_codeset(kTextDomain, "UTF-8");
  textdomain(kTextDomain);
}

void SpeakIn(const char* language) {
  if (g_speaking == nullptr) {
    g_speaking =
        newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "C.UTF-8", nullptr);
  }
  if (g_speaking == nullptr) return;  // then the user's words, as they are
  const char* before = std::getenv("LANGUAGE");
  g_had_language = before != nullptr;
  g_users_language = before != nullptr ? before : "";
  setenv("LANGUAGE", language, 1);
  uselocale(g_speaking);
  // Tells gettext that the words it has looked up are no longer the ones.
  textdomain(kTextDomain);
  g_users_own_numbers = g_user_numbers;
  const std::string name = std::string(language) + ".UTF-8";
  g_spoken_numbers = newlocale(LC_NUMERIC_MASK, name.c_str(), nullptr);
  g_user_numbers = g_spoken_numbers;
}

void SpeakAsUser() {
  if (g_speaking == nullptr) return;
  if (g_had_language) {
    setenv("LANGUAGE", g_users_language.c_str(), 1);
  } else {
    unsetenv("LANGUAGE");
  }
  uselocale(LC_GLOBAL_LOCALE);
  textdomain(kTextDomain);
  g_user_numbers = g_users_own_numbers;
  if (g_spoken_numbers != nullptr) freelocale(g_spoken_numbers);
  g_spoken_numbers = nullptr;
}

std::string Say(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = SayList(format, args);
  va_end(args);
  return text;
}

double ReadNumber(const char* text, char** end) {
  const double value = std::strtod(text, end);
  if (**end == '\0' || g_user_numbers == nullptr) return value;
  char* user_end = nullptr;
  const double user_value = strtod_l(text, &user_end, g_user_numbers);
  if (*user_end != '\0') return value;
  *end = user_end;
  return user_value;
}

void Complain(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string line = "alphaview: " + SayList(format, args) + "\n";
  va_end(args);
  WriteAll(STDERR_FILENO, line.data(), line.size());
}
