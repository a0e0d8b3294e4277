// Message boxes while recording is on: logged, not shown.
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace iw {
namespace {

// With recording on, ShowMessageBox calls are logged in call order, and TakeShownMessageBoxes
// hands over the log and empties it.
TEST(MessageBox, RecordedBoxesKeepTextCaptionAndStyle) {
  RecordMessageBoxesForTesting(true);
  // Drops boxes logged earlier, so the count of two is this test's own.
  TakeShownMessageBoxes();
  ShowMessageBox("Start point not found.", nullptr, kMessageBoxExclamation);
  ShowMessageBox("No data saved.", "Warning", 0);
  const std::vector<ShownMessageBox> shown = TakeShownMessageBoxes();
  RecordMessageBoxesForTesting(false);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "Start point not found.");
  // A null caption becomes the program's name.
  EXPECT_EQ(shown[0].caption, "Isoweaver");
  EXPECT_EQ(shown[0].style, 48u);
  EXPECT_EQ(shown[1].text, "No data saved.");
  EXPECT_EQ(shown[1].caption, "Warning");
  EXPECT_EQ(shown[1].style, 0u);
  EXPECT_TRUE(TakeShownMessageBoxes().empty()) << "taking clears the log";
}

}  // namespace
}  // namespace iw
