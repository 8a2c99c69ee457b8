// alphaview's options, read as GNU tools read theirs.
#include "view/options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "view/words.h"

// Turns the command line into a ViewOptions, or into the text of the first error. ParseOptions
// lets getopt_long walk the options and hands each value to a small parser, which fills one field
// and returns an empty string when the value is good. CheckPrograms runs once the walk is over,
// because options may come in any order and their conflicts show only when all are read. It also
// takes what is left from optind on as programs. The walk goes through getopt's globals, optind
// and optarg, so two parses must not run at once.
const char kUsage[] = N_(
    "Usage: alphaview [--color=auto|always|never] [--seconds=N] [--svg=FILE]\n"
    "                 [--html=FILE] [--csv=FILE] [--window=LINE] "
    "[--save=FILE]\n"
    "                 [PROGRAM [PROGRAM]]\n"
    "  or:  alphaview --replay=FILE [--color=WHEN] [--svg=FILE] [--html=FILE]\n"
    "                 [--csv=FILE] [--window=LINE] [--speed=X | --step]\n"
    "Runs the alphabet relay PROGRAM (alphaturn, the default, or alpharace, "
    "or a\n"
    "path to either) with a recorder inside it, and shows which child "
    "printed each\n"
    "character. Two programs (alphaview alphaturn alpharace) run one after "
    "the\n"
    "other, and their summaries and pictures are shown side by side.\n"
    "\n"
    "  --color=WHEN   colour the characters by child: auto (on a terminal, "
    "unless\n"
    "                 NO_COLOR is set to a non-empty value), always or never;\n"
    "                 --color alone is always\n"
    "  --seconds=N    end the run after N seconds, as Ctrl-C does; the whole "
    "run\n"
    "                 takes 20, and a stop (Ctrl-Z) counts against both\n"
    "  --svg=FILE     write a picture of the run to FILE (- for standard "
    "output, in\n"
    "                 place of the lines): what became of the run, every line "
    "at a\n"
    "                 glance, a window of lines with each position coloured "
    "by its\n"
    "                 printer, and a timeline of the turns there\n"
    "  --html=FILE    write a page of the run to FILE (- for standard output): "
    "the\n"
    "                 picture's parts for the whole run, to open in a browser "
    "with\n"
    "                 no network, play and step there, and print\n"
    "  --csv=FILE     write the run's turns to FILE as CSV (- for standard "
    "output),\n"
    "                 a row a turn: its read and stores of the cursor and the "
    "lost\n"
    "                 updates they made, for a spreadsheet or a notebook\n"
    "  --window=LINE  start the picture's window at line LINE (from 1); by "
    "default\n"
    "                 where the run first went wrong, else at the start\n"
    "  --save=FILE    keep the run in FILE, to be shown again with --replay\n"
    "  --replay=FILE  show a run kept with --save, on this machine or another\n"
    "  --speed=X      play the kept run in the terminal at X times its pace, "
    "or at\n"
    "                 1/N of it (1/1000: a millisecond of the run a second): "
    "each\n"
    "                 child's read and store of the cursor, the cursor and "
    "the lock;\n"
    "                 Space pauses, q ends\n"
    "  --step         play it a turn a key press (Space or Enter; b or Left "
    "steps\n"
    "                 back; p predicts each store; q ends), from the line "
    "that\n"
    "                 --window names\n"
    "  --help         show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "The relay's output goes to standard output as it comes; its messages and "
    "a\n"
    "summary of the run go to standard error. A bare PROGRAM is looked for "
    "beside\n"
    "alphaview first, then on PATH.\n");

namespace {

std::string ParseColor(const char* value, ColorMode* mode) {
  // The value is null for a bare --color, as getopt takes an optional value only after an equals
  // sign. In "--color never" the second word is therefore a program's name, and the colour is
  // always.
  if (value == nullptr || std::strcmp(value, "always") == 0) {
    *mode = ColorMode::kAlways;
  } else if (std::strcmp(value, "never") == 0) {
    *mode = ColorMode::kNever;
  } else if (std::strcmp(value, "auto") == 0) {
    *mode = ColorMode::kAuto;
  } else {
    return Say(_("--color must be auto, always or never, not %s"), value);
  }
  return "";
}

// Whether value is a number above 0 and at most most, in the
// locale's form or C's, into *number.
bool PositiveNumber(const char* value, double most, double* number) {
  char* end = nullptr;
  // Cleared first, because an errno left by some earlier call would make a good number look out of
  // range.
  errno = 0;
  *number = ReadNumber(value, &end);
  // Text must be read, and to its end: "" fails the first test and "5s" the second. The number is
  // stored before it is judged, so the caller's variable changes even when the answer is false.
  return end != value && *end == '\0' && errno == 0 && std::isfinite(*number) &&
         *number > 0 && *number <= most;
}

std::string ParseSeconds(const char* given, double* seconds) {
  // An empty text stands in for null, so that both the check and the message have a string to
  // read.
  const char* value = given != nullptr ? given : "";
  if (!PositiveNumber(value, std::numeric_limits<double>::max(), seconds)) {
    return Say(_("--seconds needs a positive number, not %s"), value);
  }
  return "";
}

std::string ParseSpeed(const char* given, double* speed) {
  const char* value = given != nullptr ? given : "";
  // A fraction of the pace, as the play writes it: 1/N.
  double below = 0;
  // "1/1000" gives a speed of 0.001. The lower bound on N holds the result to 1000 at most, the
  // same ceiling as a plain number has: "1/0.001" is 1000. Anything that fails here goes on to the
  // plain number's test, and gets its error there.
  if (value[0] == '1' && value[1] == '/' &&
      PositiveNumber(value + 2, std::numeric_limits<double>::max(), &below) &&
      below >= 1.0 / 1000) {
    *speed = 1 / below;
    return "";
  }
  if (!PositiveNumber(value, 1000, speed)) {
    return Say(_("--speed needs a number above 0 and at most 1000, or a "
                 "fraction 1/N, not %s"),
               value);
  }
  return "";
}

std::string ParseWindow(const char* given, long* window) {
  const char* value = given != nullptr ? given : "";
  char* end = nullptr;
  errno = 0;
  *window = std::strtol(value, &end, 10);
  // On overflow strtol returns the nearest limit and reports it through errno alone, so that test
  // is needed beside the range. A line of 0 is refused, which leaves 0 free to mean that no line
  // was asked for.
  if (end == value || *end != '\0' || errno != 0 || *window < 1) {
    return Say(_("--window needs a line number from 1, not %s"), value);
  }
  return "";
}

// The programs named, and the options that go together.
std::string CheckPrograms(int argc, char** argv, ViewOptions* options) {
  // Counts the words after the options: with argc 4 and optind 1 there are three, and argv[3] is
  // the one named in the error.
  if (argc - optind > 2) {
    return Say(_("two programs at most, not also %s"), argv[optind + 2]);
  }
  // With no program named the list is left as it was.
  if (optind < argc) options->programs.assign(argv + optind, argv + argc);
  if (!options->replay_path.empty()) {
    if (optind < argc) {
      return Say(_("--replay shows a kept run, not also %s"), argv[optind]);
    }
    // Above 0 serves as "was given", here and for the speed below, since both parsers refuse 0 and
    // less.
    if (options->seconds > 0) {
      return _("--seconds is for a live run, not --replay");
    }
    if (!options->save_path.empty()) return _("--replay and --save go apart");
  }
  if ((options->speed > 0 || options->step) && options->replay_path.empty()) {
    return _("--speed and --step play a kept run: give it with --replay");
  }
  if (options->speed > 0 && options->step) {
    return _("--speed and --step go apart");
  }
  // Save, html and csv each hold one run, so two programs are refused. There is no such check for
  // svg, which can show two side by side.
  if (options->programs.size() > 1 && !options->save_path.empty()) {
    return _("--save keeps one run: name one program");
  }
  if (options->programs.size() > 1 && !options->html_path.empty()) {
    return _("--html shows one run: name one program");
  }
  if (options->programs.size() > 1 && !options->csv_path.empty()) {
    return _("--csv shows one run: name one program");
  }
  if (options->svg_path == "-" && options->html_path == "-") {
    return _("--svg and --html cannot both go to standard output");
  }
  if (options->csv_path == "-" &&
      (options->svg_path == "-" || options->html_path == "-")) {
    // The check before has already refused svg and html together on standard output, so just one
    // of them is "-" here and the message names the right one.
    return Say(_("--csv and %s cannot both go to standard output"),
               options->svg_path == "-" ? "--svg" : "--html");
  }
  return "";
}

// A file's name for an option (--svg, say): never empty.
std::string TakePath(const char* option, const char* value, std::string* path) {
  *path = value;
  // getopt accepts "--svg=" as having a value, an empty one, so it has to be caught here. An empty
  // path elsewhere means that the option was not given.
  return path->empty() ? Say(_("%s needs a file name"), option) : "";
}

}  // namespace

std::string ParseOptions(int argc, char** argv, ViewOptions* options) {
  // Both spellings of the colour option return the same letter and so share one case. The letters
  // are only keys for the switch: of them all, just h is also a short option.
  const option long_options[] = {{"color", optional_argument, nullptr, 'c'},
                                 {"colour", optional_argument, nullptr, 'c'},
                                 {"seconds", required_argument, nullptr, 's'},
                                 {"svg", required_argument, nullptr, 'g'},
                                 {"html", required_argument, nullptr, 'm'},
                                 {"csv", required_argument, nullptr, 'v'},
                                 {"window", required_argument, nullptr, 'w'},
                                 {"save", required_argument, nullptr, 'k'},
                                 {"replay", required_argument, nullptr, 'r'},
                                 {"speed", required_argument, nullptr, 'x'},
                                 {"step", no_argument, nullptr, 't'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {"version", no_argument, nullptr, 'V'},
                                 {nullptr, 0, nullptr, 0}};
  // Keeps getopt from printing its own messages, as the errors go back to the caller as text.
  opterr = 0;
  // Begins at the first argument, wherever an earlier scan left the index.
  optind = 1;
  // The plus sign ends the options at the first word that is not one, so in "alphaview alphaturn
  // --seconds=5" the last word counts as a second program. The colon makes a missing value come
  // back as ':' and not as an unknown option.
  for (int c;
       (c = getopt_long(argc, argv, "+:h", long_options, nullptr)) != -1;) {
    std::string error;
    switch (c) {
      case 'c':
        error = ParseColor(optarg, &options->color);
        break;
      case 's':
        error = ParseSeconds(optarg, &options->seconds);
        break;
      case 'g':
        error = TakePath("--svg", optarg, &options->svg_path);
        break;
      case 'm':
        error = TakePath("--html", optarg, &options->html_path);
        break;
      case 'v':
        error = TakePath("--csv", optarg, &options->csv_path);
        break;
      case 'w':
        error = ParseWindow(optarg, &options->window);
        break;
      case 'k':
        error = TakePath("--save", optarg, &options->save_path);
        break;
      case 'r':
        error = TakePath("--replay", optarg, &options->replay_path);
        break;
      case 'x':
        error = ParseSpeed(optarg, &options->speed);
        break;
      case 't':
        options->step = true;
        break;
      // Help and version return at once: options after them are not read, and the checks on
      // combinations are skipped. A bad option before them has already returned its error.
      case 'h':
        options->help = true;
        return "";
      case 'V':
        options->version = true;
        return "";
      // For a long option without its value, getopt has already moved past the option, so the word
      // to name is the one before optind.
      case ':':
        return Say(_("a value is needed for %s"), argv[optind - 1]);
      default:
        return Say(_("unknown option %s"), argv[optind - 1]);
    }
    // The fields set by earlier options keep their values, so the options are complete only when
    // the returned text is empty.
    if (!error.empty()) return error;
  }
  return CheckPrograms(argc, argv, options);
}
