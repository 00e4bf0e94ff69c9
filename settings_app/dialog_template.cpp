/*
 * Turns the text of one DIALOGEX resource statement into a DialogTemplate, and converts dialog
 * units to pixels. A Tokenizer splits the text into numbers, quoted strings, names, commas and
 * bars while counting lines. A Parser keeps one token of lookahead in current_ and walks the
 * header, then the options up to BEGIN, then the control statements up to END. Each Parser helper
 * checks the current token, stores its value and advances; otherwise it records a message in
 * message_ and returns false. parse turns the first such failure into -1 and the error text.
 */
#include "settings_app/dialog_template.h"

#include <cctype>
#include <cstdlib>
#include <optional>

namespace dialora {

namespace {

enum class TokenKind { End, Number, String, Name, Comma, Bar };

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;  // the name, or the string's content with "" turned into "
  long number = 0;
  // The line on which the token starts; every error message quotes it.
  int line = 1;
};

// Splits resource script text into tokens; "//" starts a comment that runs to the line end.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text) : text_(text) {}

  // Reads the next token; false with `error` set when the text holds something unreadable.
  bool next(Token& token, std::string& error) {
    // Blanks and comments are skipped first so that token.line is the token's own line. At the end
    // of the text the reset token stays End and next still succeeds, so callers see End rather
    // than an error.
    skipBlanks();
    token = Token{};
    token.line = line_;
    if (pos_ >= text_.size()) return true;
    char c = text_[pos_];
    if (c == ',' || c == '|') {
      token.kind = c == ',' ? TokenKind::Comma : TokenKind::Bar;
      ++pos_;
      return true;
    }
    if (c == '"') return readString(token, error);
    // A '-' always starts a number; readNumber rejects a lone '-'.
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') return readNumber(token, error);
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::size_t start = pos_;
      while (pos_ < text_.size() &&
             (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
        ++pos_;
      }
      token.kind = TokenKind::Name;
      token.text = std::string(text_.substr(start, pos_ - start));
      return true;
    }
    error = "line " + std::to_string(line_) + ": unexpected character '" + std::string(1, c) + "'";
    return false;
  }

 private:
  // A '//' comment stops before its newline, so the next pass still counts that line. '\r' is
  // skipped as a blank, so CRLF texts read the same as LF texts.
  void skipBlanks() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  // A string may not span lines. A newline or the end of the text before the closing quote is an
  // error, reported at the line where the string began. Example: "Say ""hi""" yields Say "hi".
  bool readString(Token& token, std::string& error) {
    ++pos_;  // opening quote
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '"') {
        if (pos_ < text_.size() && text_[pos_] == '"') {  // "" stands for one quote
          token.text += '"';
          ++pos_;
          continue;
        }
        token.kind = TokenKind::String;
        return true;
      }
      if (c == '\n') break;
      token.text += c;
    }
    error = "line " + std::to_string(token.line) + ": unterminated string";
    return false;
  }

  // Takes the sign and then every letter and digit, so the whole word reaches strtol with base 0,
  // which reads 0x1 as hex 1. Anything strtol leaves over fails: 12ab gives bad number '12ab', and
  // a lone '-' fails too.
  bool readNumber(Token& token, std::string& error) {
    std::size_t start = pos_;
    if (text_[pos_] == '-') ++pos_;
    while (pos_ < text_.size() && std::isalnum(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    std::string digits(text_.substr(start, pos_ - start));
    char* end = nullptr;
    token.number = std::strtol(digits.c_str(), &end, 0);
    if (digits == "-" || end != digits.c_str() + digits.size()) {
      error = "line " + std::to_string(token.line) + ": bad number '" + digits + "'";
      return false;
    }
    token.kind = TokenKind::Number;
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

// Every helper expects current_ to hold the next unread token, which is why parse must advance
// once before any check.
class Parser {
 public:
  explicit Parser(std::string_view text) : tokens_(text) {}

  int parse(DialogTemplate& dialog, std::string& error) {
    // The header is the dialog number, the DIALOGEX keyword and the rectangle, e.g. 7 DIALOGEX 0,
    // 0, 10, 20.
    if (!advance() || !number(dialog.id) || !keyword("DIALOGEX") || !rect(dialog.rect)) {
      return fail(error);
    }
    // Options up to BEGIN.
    for (;;) {
      if (current_.kind != TokenKind::Name) return expected("an option or BEGIN", error);
      std::string option = current_.text;
      // The option name is consumed before the dispatch, so each branch starts at the option's
      // first value; after BEGIN, current_ is the first control statement.
      if (!advance()) return fail(error);
      if (option == "BEGIN") break;
      if (option == "STYLE" || option == "EXSTYLE") {
        if (!flags(dialog.styles)) return fail(error);
      } else if (option == "CAPTION") {
        if (!string(dialog.caption)) return fail(error);
      } else if (option == "FONT") {
        if (!number(dialog.fontPointSize) || !comma() || !string(dialog.fontName)) return fail(error);
        // Any further comma-separated numbers after the font name are read and dropped.
        while (current_.kind == TokenKind::Comma) {  // weight, italic, charset: not used
          int ignored = 0;
          if (!advance() || !number(ignored)) return fail(error);
        }
      } else {
        message_ = "line " + std::to_string(current_.line) + ": unknown option " + option;
        return fail(error);
      }
    }
    // Controls up to END.
    for (;;) {
      if (current_.kind != TokenKind::Name) return expected("a control or END", error);
      std::string statement = current_.text;
      // END is not consumed here. The advance after the loop consumes it and must then find End,
      // which rejects a second END or any other trailing text.
      if (statement == "END") break;
      if (!advance()) return fail(error);
      ControlTemplate control;
      if (!controlStatement(statement, control)) return fail(error);
      dialog.controls.push_back(std::move(control));
    }
    if (!advance()) return fail(error);
    if (current_.kind != TokenKind::End) return expected("the end of the text after END", error);
    return 0;
  }

 private:
  // Accepts only the statements in kStatements and a CONTROL of class Button with BS_AUTOCHECKBOX.
  // Any other class or statement name fails with a message that names it.
  bool controlStatement(const std::string& statement, ControlTemplate& control) {
    static const struct {
      const char* name;
      ControlKind kind;
      bool hasText;
    } kStatements[] = {
        {"DEFPUSHBUTTON", ControlKind::DefaultPushButton, true},
        {"PUSHBUTTON", ControlKind::PushButton, true},
        {"LTEXT", ControlKind::Label, true},
        {"GROUPBOX", ControlKind::GroupBox, true},
        {"EDITTEXT", ControlKind::Edit, false},
        {"COMBOBOX", ControlKind::DropDownList, false},
    };
    if (statement == "CONTROL") {  // text, id, class, style, x, y, cx, cy [, exstyle]
      std::string className;
      if (!string(control.text) || !comma() || !controlId(control.id) || !comma() ||
          !string(className) || !comma() || !flags(control.styles) || !comma() ||
          !rect(control.rect) || !optionalFlags(control.styles)) {
        return false;
      }
      if (className == "Button" && control.hasStyle("BS_AUTOCHECKBOX")) {
        control.kind = ControlKind::CheckBox;
        return true;
      }
      message_ = "unsupported CONTROL class " + className;
      return false;
    }
    for (const auto& s : kStatements) {
      if (statement != s.name) continue;
      control.kind = s.kind;
      // Statements that carry text start with a quoted text and a comma; the others start with the
      // control number.
      if (s.hasText && (!string(control.text) || !comma())) return false;
      // Up to two flag lists (style, then extended style) may follow the rectangle. Both go into
      // the same styles set, so hasStyle cannot tell them apart.
      if (!controlId(control.id) || !comma() || !rect(control.rect) ||
          !optionalFlags(control.styles) || !optionalFlags(control.styles)) {
        return false;
      }
      // The check runs on the merged styles, so CBS_DROPDOWNLIST may appear in either list.
      if (control.kind == ControlKind::DropDownList && !control.hasStyle("CBS_DROPDOWNLIST")) {
        message_ = "only drop-down lists (CBS_DROPDOWNLIST) are supported";
        return false;
      }
      return true;
    }
    message_ = "line " + std::to_string(current_.line) + ": unknown control statement " + statement;
    return false;
  }

  // A tokenizer error carries its own line and replaces message_.
  bool advance() {
    std::string error;
    if (!tokens_.next(current_, error)) {
      message_ = error;
      return false;
    }
    return true;
  }

  bool number(int& value) {
    if (current_.kind != TokenKind::Number) return note("a number");
    value = static_cast<int>(current_.number);
    return advance();
  }

  // IDC_STATIC is accepted in place of a number and stored as kNoControlId.
  bool controlId(int& id) {
    if (current_.kind == TokenKind::Name && current_.text == "IDC_STATIC") {
      id = kNoControlId;
      return advance();
    }
    return number(id);
  }

  bool string(std::string& value) {
    if (current_.kind != TokenKind::String) return note("a quoted text");
    value = current_.text;
    return advance();
  }

  bool keyword(const char* name) {
    if (current_.kind != TokenKind::Name || current_.text != name) return note(name);
    return advance();
  }

  bool comma() {
    if (current_.kind != TokenKind::Comma) return note("','");
    return advance();
  }

  bool rect(DialogRect& r) {
    return number(r.x) && comma() && number(r.y) && comma() && number(r.width) && comma() &&
           number(r.height);
  }

  // Style names joined by '|'; a number (such as 0x0) adds nothing.
  bool flags(std::set<std::string>& styles) {
    // Example: WS_CHILD | 0x0 | ES_PASSWORD stores WS_CHILD and ES_PASSWORD and stops at the
    // following comma. A bar followed by anything but a name or a number fails.
    for (;;) {
      if (current_.kind == TokenKind::Name) {
        styles.insert(current_.text);
      } else if (current_.kind != TokenKind::Number) {
        return note("a style name");
      }
      if (!advance()) return false;
      if (current_.kind != TokenKind::Bar) return true;
      if (!advance()) return false;
    }
  }

  // An absent list, shown by the lack of a comma, is not an error.
  bool optionalFlags(std::set<std::string>& styles) {
    if (current_.kind != TokenKind::Comma) return true;
    return advance() && flags(styles);
  }

  bool note(const char* what) {
    message_ = "line " + std::to_string(current_.line) + ": expected " + what;
    return false;
  }

  int expected(const char* what, std::string& error) {
    note(what);
    return fail(error);
  }

  // Falls back to a generic text only when no helper recorded a message.
  int fail(std::string& error) {
    error = message_.empty() ? "unreadable dialog template" : message_;
    return -1;
  }

  Tokenizer tokens_;
  Token current_;
  std::string message_;
};

// Rounds half away from zero, using a 64-bit product so that int overflow before the division is
// avoided. For example, 109 * 6 / 4 = 163.5 gives 164, and -18 / 4 = -4.5 gives -5. The
// denominator must not be zero; this file passes only 4 and 8.
int MulDivRound(int value, int numerator, int denominator) {
  long long product = static_cast<long long>(value) * numerator;
  long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : -((-product + half) / denominator));
}

}  // namespace

// Searches linearly in template order; given kNoControlId it returns the first IDC_STATIC control.
const ControlTemplate* DialogTemplate::control(int controlId) const {
  for (const auto& c : controls) {
    if (c.id == controlId) return &c;
  }
  return nullptr;
}

int ParseDialogTemplate(std::string_view text, DialogTemplate& dialog, std::string& error) {
  // The template is reset first so nothing from an earlier parse remains. Fields that no option
  // sets keep their defaults, such as font size 8.
  dialog = DialogTemplate{};
  return Parser(text).parse(dialog, error);
}

// Horizontal values scale by baseUnitX / 4 and vertical ones by baseUnitY / 8. With 6 x 13, a
// width of 222 becomes 333, and a height of 201 becomes 2613 / 8 = 326.6, rounded to 327.
DialogRect DialogUnitsToPixels(const DialogRect& rect, int baseUnitX, int baseUnitY) {
  return DialogRect{MulDivRound(rect.x, baseUnitX, 4), MulDivRound(rect.y, baseUnitY, 8),
                    MulDivRound(rect.width, baseUnitX, 4), MulDivRound(rect.height, baseUnitY, 8)};
}

}  // namespace dialora
