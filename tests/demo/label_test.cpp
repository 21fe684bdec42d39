/*
 * Exercises CLabel, a QLabel-based control: its defaults, plain-text display of device strings,
 * font setters that rebuild weight and pixel size from the current font, setter chaining, family
 * fallback, a text colour delivered from a worker thread, and right elision that keeps the size
 * hints small. Each test builds its own labels, so no state carries from one test to the next. The
 * ColourSource signal class needs moc, which is why the generated label_test.moc is included after
 * it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFontDatabase>
#include <QObject>
#include <QThread>
#include <functional>
#include <thread>
#include <vector>

#include "demo/controls/label.h"

TEST(CLabel, WithoutSettersUsesTheDefaultFontAndWindowTextColour) {
  QWidget parent;
  CLabel label(&parent);
  EXPECT_EQ(label.font(), QApplication::font(&label));
  EXPECT_EQ(label.TextColor(), QApplication::palette(&label).color(QPalette::WindowText));
  // No background of its own: it shows the window face of its parent.
  EXPECT_FALSE(label.autoFillBackground());
}

// Each tag-like fragment stays visible character by character, so the plain label must be wider
// than one where the tags are interpreted and disappear.
TEST(CLabel, ShowsMarkupFromADeviceAsLiteralText) {
  // Automatic format detection would turn this into rich text (and make the label much narrower).
  const QString deviceText = QStringLiteral("<b>A</b><img src=x>");
  CLabel plain(deviceText);
  QLabel rich(deviceText);
  rich.setTextFormat(Qt::RichText);
  EXPECT_EQ(plain.textFormat(), Qt::PlainText);
  EXPECT_GT(plain.sizeHint().width(), rich.sizeHint().width());
  EXPECT_FALSE(plain.openExternalLinks());
}

// One setter call to replay on a label: for kBold, value is a flag where any nonzero value means
// bold; for kSize, value is the pixel size passed on.
struct FontStep {
  enum Kind { kBold, kSize } kind;
  int value;
};

// The weight and pixel size expected once all steps of the case have run on a fresh label.
struct FontCase {
  const char* name;
  std::vector<FontStep> steps;
  QFont::Weight weight;
  int pixelSize;  // -1: the default font's size is kept (it is given in points)
};

TEST(CLabel, FontSettersRebuildWeightAndSizeFromTheCurrentFont) {
  // Size 0 and a negative size leave the font as it was: after 18 then -3, the pixel size is still
  // 18, and with only 0 it stays -1 because the default is in points.
  const std::vector<FontCase> cases = {
      {"bold", {{FontStep::kBold, 1}}, QFont::Bold, -1},
      {"bold then not bold", {{FontStep::kBold, 1}, {FontStep::kBold, 0}}, QFont::Normal, -1},
      {"size 16", {{FontStep::kSize, 16}}, QFont::Normal, 16},
      {"size kept by bold", {{FontStep::kSize, 16}, {FontStep::kBold, 1}}, QFont::Bold, 16},
      {"bold kept by size", {{FontStep::kBold, 1}, {FontStep::kSize, 12}}, QFont::Bold, 12},
      {"size 0 ignored", {{FontStep::kSize, 0}}, QFont::Normal, -1},
      {"negative size ignored", {{FontStep::kSize, 18}, {FontStep::kSize, -3}}, QFont::Normal, 18},
  };
  for (const FontCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new label per case, so no font change leaks from one case into the next.
    CLabel label(QStringLiteral("12345"));
    for (const FontStep& s : c.steps) {
      if (s.kind == FontStep::kBold)
        label.SetFontBold(s.value != 0);
      else
        label.SetFontSize(s.value);
    }
    EXPECT_EQ(label.font().weight(), c.weight);
    EXPECT_EQ(label.font().pixelSize(), c.pixelSize);
    // A positive pixel size must also reach the metrics: the line height is at least that many
    // pixels, which shows the font really changed.
    if (c.pixelSize > 0) {
      EXPECT_GE(label.fontMetrics().height(), c.pixelSize);
    }
  }
}

TEST(CLabel, SettersChain) {
  CLabel label;
  // Each setter returns the label itself, so calls can follow one another in one expression.
  label.SetFontSize(14).SetFontBold(true).SetTextColor(QColor(0, 0, 200));
  EXPECT_EQ(label.font().pixelSize(), 14);
  EXPECT_EQ(label.font().weight(), QFont::Bold);
  EXPECT_EQ(label.TextColor(), QColor(0, 0, 200));
}

TEST(CLabel, FontNameUsesAnInstalledFaceAndFallsBackToSansForAMissingOne) {
  const QStringList families = QFontDatabase::families();
  ASSERT_FALSE(families.isEmpty());
  // Any installed family serves; the preferred name is taken when present, otherwise the last
  // family the database lists.
  const QString installed =
      families.contains(QStringLiteral("DejaVu Serif")) ? QStringLiteral("DejaVu Serif") : families.last();
  CLabel label;
  label.SetFontSize(12).SetFontBold(true).SetFontName(installed);
  EXPECT_EQ(label.font().family(), installed);

  // A face that is not installed gives the system's general font with a sans-serif hint, while the
  // size 12 and bold set earlier survive.
  label.SetFontName(QStringLiteral("Face Of Another Platform That Is Not Installed Here"));
  EXPECT_EQ(label.font().family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  EXPECT_EQ(label.font().styleHint(), QFont::SansSerif);
  EXPECT_EQ(label.font().pixelSize(), 12);
  EXPECT_EQ(label.font().weight(), QFont::Bold);
}

namespace {
class ColourSource : public QObject {
  Q_OBJECT
 signals:
  void colourReady(QColor colour);
};
}  // namespace

TEST(CLabel, ColourFromAWorkerReachesTheLabelOnTheGuiThread) {
  CLabel label;
  ColourSource source;
  QThread* applyThread = nullptr;
  // Queued with the label as context: the lambda runs in the label's thread from its event loop,
  // never in the worker that emits.
  QObject::connect(
      &source, &ColourSource::colourReady, &label,
      [&](QColor c) {
        applyThread = QThread::currentThread();
        label.SetTextColor(c);
      },
      Qt::QueuedConnection);

  // The worker is joined before the loop, so the queued call is already posted when events are
  // processed.
  std::thread worker([&] { emit source.colourReady(QColor(200, 0, 0)); });
  worker.join();
  // Events are pumped until the colour arrives or 5000 ms pass; the deadline stops a lost event
  // from hanging the test.
  QDeadlineTimer deadline(5000);
  while (label.TextColor() != QColor(200, 0, 0) && !deadline.hasExpired()) QApplication::processEvents();

  EXPECT_EQ(label.TextColor(), QColor(200, 0, 0));
  EXPECT_EQ(applyThread, label.thread());
}

#include "label_test.moc"

TEST(CLabel, ElidedLabelAsksNoWidthForItsText) {
  // "4A " repeated 255 times gives 765 characters, far wider than any window.
  const QString longText = QStringLiteral("4A ").repeated(255);
  CLabel wide(longText);
  CLabel elided(longText);
  elided.SetElideRight(true);
  EXPECT_EQ(elided.text(), longText);  // the whole text stays the label's
  // With elision both hints stay under a tenth of the unelided widths, while the height is
  // unchanged.
  EXPECT_LT(elided.sizeHint().width(), wide.sizeHint().width() / 10);
  EXPECT_LT(elided.minimumSizeHint().width(), wide.minimumSizeHint().width() / 10);
  EXPECT_EQ(elided.sizeHint().height(), wide.sizeHint().height());
  // A short text asks no more than it needs, as without the ellipsis.
  CLabel shortText(QStringLiteral("5A "));
  const int plainWidth = shortText.sizeHint().width();
  shortText.SetElideRight(true);
  EXPECT_EQ(shortText.sizeHint().width(), plainWidth);
}
