/*
 * Tests the CHyperLinker label in a widget setting. Each test builds a LinkFixture, which gives
 * the link three colours and swaps in a recording URL opener and message box. Enter, Leave and
 * mouse-press events are sent straight to the link. The tests then check the shown colour, the
 * visited and hover flags, which addresses reach the opener, and the painted underline.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QMouseEvent>
#include <vector>

#include "demo/controls/hyperlink_label.h"

namespace {

// The three colours differ from one another, so the palette colour alone shows which state the
// link is in.
const QColor kLink(0, 0, 255);
const QColor kVisited(255, 0, 0);
const QColor kHover(125, 125, 0);

// A link as the About box sets it up, with a recording opener and message box.
struct LinkFixture {
  CHyperLinker link;
  std::vector<QUrl> opened;
  std::vector<QString> boxes;
  // The opener lambda returns this value. Set it to false before Click to act out a failed open.
  bool openResult = true;

  explicit LinkFixture(const QString& url) {
    link.setText(url);
    link.SetLinkAttributes(url, kLink, kVisited, kHover, true);
    // Both lambdas capture this, so the fixture must stay where it is while the link can still
    // call them.
    link.SetUrlOpener([this](const QUrl& u) {
      opened.push_back(u);
      return openResult;
    });
    link.SetFailureBox([this](QWidget*, const QString& text) { boxes.push_back(text); });
  }

  // WindowText is the palette role the link's colour is read back from.
  QColor Shown() const { return link.palette().color(QPalette::WindowText); }

  void Enter() {
    QEnterEvent e(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    // sendEvent delivers the event at once, so the flags and colour are already updated when it
    // returns.
    QApplication::sendEvent(&link, &e);
  }
  void Leave() {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(&link, &e);
  }
  void Click(Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), button, button, Qt::NoModifier);
    QApplication::sendEvent(&link, &e);
  }
};

}  // namespace

// The precedence is visited, then hover, then plain link. Click runs before Enter or Leave so that
// the visited state is already set when the hover state changes.
TEST(CHyperLinker, ColourFollowsVisitedThenHoverThenLink) {
  struct Case {
    bool hover;
    bool visited;
    QColor expected;
  };
  const Case cases[] = {
      {false, false, kLink},
      {true, false, kHover},
      {false, true, kVisited},
      {true, true, kVisited},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "hover=" << c.hover << " visited=" << c.visited);
    LinkFixture f(QStringLiteral("https://example.com/"));
    if (c.visited) f.Click();
    if (c.hover)
      f.Enter();
    else
      f.Leave();
    EXPECT_EQ(f.link.IsHover(), c.hover);
    EXPECT_EQ(f.link.IsVisited(), c.visited);
    EXPECT_EQ(f.Shown(), c.expected);
  }
}

TEST(CHyperLinker, HoverColourGoesAwayWhenTheMouseLeaves) {
  LinkFixture f(QStringLiteral("https://example.com/"));
  f.Enter();
  EXPECT_EQ(f.Shown(), kHover);
  f.Leave();
  EXPECT_EQ(f.Shown(), kLink);
  // The pointing-hand cursor stays on after the mouse leaves; only the colour goes back.
  EXPECT_EQ(f.link.cursor().shape(), Qt::PointingHandCursor);
}

TEST(CHyperLinker, FailedOpenShowsTheBoxAndStillMarksVisited) {
  LinkFixture f(QStringLiteral("https://example.com/support"));
  f.openResult = false;
  f.Click();
  ASSERT_EQ(f.opened.size(), 1u);
  EXPECT_EQ(f.opened[0], QUrl(QStringLiteral("https://example.com/support")));
  ASSERT_EQ(f.boxes.size(), 1u);
  // The box text is compared exactly, so any change to the message must be made here too.
  EXPECT_EQ(f.boxes[0], QString::fromUtf8("提供的超级链接或者指定的文件无法执行"));
  EXPECT_TRUE(f.link.IsVisited());
  EXPECT_EQ(f.Shown(), kVisited);
}

TEST(CHyperLinker, SuccessfulOpenShowsNoBox) {
  LinkFixture f(QStringLiteral("http://example.com/"));
  f.Click();
  EXPECT_EQ(f.opened.size(), 1u);
  EXPECT_TRUE(f.boxes.empty());
  EXPECT_TRUE(f.link.IsVisited());
}

TEST(CHyperLinker, OnlyHttpAndHttpsAddressesReachTheOpener) {
  struct Case {
    const char* url;
    bool opened;
  };
  const Case cases[] = {
      {"https://example.com/a?b=c", true},
      {"HTTP://Example.com", true},
      {"file:///bin/sh", false},
      {"/usr/bin/xterm", false},
      {"xterm -e sh", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/x", false},
      {"mailto:someone@example.com", false},
      {"http:/no-host", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    LinkFixture f(QString::fromUtf8(c.url));
    f.Click();
    EXPECT_EQ(f.opened.size(), c.opened ? 1u : 0u);
    // A refused address counts as a failed open: the box and the visited colour.
    EXPECT_EQ(f.boxes.size(), c.opened ? 0u : 1u);
    // Even a refused address leaves the link visited.
    EXPECT_TRUE(f.link.IsVisited());
  }
}

TEST(CHyperLinker, OnlyTheLeftButtonOpens) {
  LinkFixture f(QStringLiteral("https://example.com/"));
  f.Click(Qt::RightButton);
  EXPECT_TRUE(f.opened.empty());
  // A right click neither calls the opener nor marks the link visited.
  EXPECT_FALSE(f.link.IsVisited());
}

TEST(CHyperLinker, FirstPaintIsUnderlinedInTheLinkColour) {
  LinkFixture f(QStringLiteral("https://example.com/"));
  EXPECT_TRUE(f.link.font().underline());
  // adjustSize shrinks the label to fit its text, so that half its width is a fair bar for the
  // underline run.
  f.link.adjustSize();
  const QImage img = f.link.grab().toImage();
  ASSERT_FALSE(img.isNull());
  // The underline is a solid run of the link colour; glyphs alone never give a run this long.
  int longestRun = 0;
  for (int y = 0; y < img.height(); ++y) {
    int run = 0;
    for (int x = 0; x < img.width(); ++x) {
      run = QColor(img.pixel(x, y)) == kLink ? run + 1 : 0;
      longestRun = std::max(longestRun, run);
    }
  }
  // A run longer than half the image width can only come from the underline, which shows it was
  // painted in the link colour.
  EXPECT_GT(longestRun, img.width() / 2);
}
