/*
 * Table tests of the page helpers: hex text to byte, the hex edit filter and its key-driven
 * installation on a line edit, and the command result text.
 */
#include "demo/page_helpers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

TEST(HexStrToByte, Table) {
  const struct {
    const char* text;
    std::uint8_t want;
  } cases[] = {
      {"a5", 0xA5}, {"A5", 0xA5}, {"7", 0x07}, {"G5", 0x05}, {"5G", 0x50}, {"0a", 10},
      {"1 ", 0x10}, {"", 0},      {"123", 0},  {"ff", 0xFF}, {"zz", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(HexStrToByte(QString::fromLatin1(c.text)), c.want) << c.text;
}

TEST(HexEditFilter, Table) {
  const struct {
    const char* name;
    const char* text;  // after the edit
    int cursor;        // caret after the edit
    const char* want;
    int wantCursor;
  } cases[] = {
      {"typed g is removed", "12g", 3, "12", 2},
      {"typed blank stays", "12 ", 3, "12 ", 3},
      {"typed lower-case hex is upper-cased", "1a", 2, "1A", 2},
      {"pasted 1Z2 stays", "1Z2", 3, "1Z2", 3},
      {"pasted 12Z loses Z", "12Z", 3, "12", 2},
      {"pasted 1ZZ loses both", "1ZZ", 3, "1", 1},
      {"only rejects", "xyz", 3, "", 0},
      {"typed in the middle: only the typed one", "Z1q2", 3, "Z12", 2},
      {"caret at start", "Q1", 0, "Q1", 0},
      {"empty", "", 0, "", 0},
  };
  for (const auto& c : cases) {
    QString text = QString::fromLatin1(c.text);
    int cursor = c.cursor;
    FilterHexEdit(text, cursor);
    EXPECT_EQ(text, QString::fromLatin1(c.want)) << c.name;
    EXPECT_EQ(cursor, c.wantCursor) << c.name;
  }
}

// A long paste of rejected characters is removed without one nested call per character.
TEST(HexEditFilter, LongRejectedPaste) {
  // Two hundred thousand rejects after "AB", with the caret at the end.
  QString text = QStringLiteral("AB") + QString(200000, QLatin1Char('x'));
  int cursor = static_cast<int>(text.size());
  FilterHexEdit(text, cursor);
  EXPECT_EQ(text, QStringLiteral("AB"));
  EXPECT_EQ(cursor, 2);
}

TEST(HexEditFilter, TypingIntoAnEdit) {
  QLineEdit edit;
  InstallHexEditFilter(&edit);
  for (const char* key : {"1", "g", "a", " ", "z"}) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromLatin1(key));
    QCoreApplication::sendEvent(&edit, &press);
  }
  EXPECT_EQ(edit.text(), QStringLiteral("1A "));
  EXPECT_EQ(edit.cursorPosition(), 3);
}

TEST(ResultText, English) {
  EXPECT_EQ(MakeResultText(QStringLiteral("read parameter"), true),
            QStringLiteral("read parameter command executed successfully"));
  // An empty caption still keeps the leading space.
  EXPECT_EQ(MakeResultText(QString(), false), QStringLiteral(" command executed failed"));
}

}  // namespace
