#include "platform/status_item.h"

#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace velvo::platform {
namespace {

// Without a tray host the pet must not be stranded: a floating button stands in for the tray
// icon, and clicking it runs the restore.
TEST(StatusItem, WithoutTrayHostAFloatingButtonRestores) {
    int clicks = 0;
    StatusItem item(QStringLiteral("🐾"), QStringLiteral("点此找回桌宠"), [&] { ++clicks; });
    ASSERT_FALSE(item.isInSystemTray());
    QWidget* button = item.floatingButton();
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->toolTip(), QStringLiteral("点此找回桌宠"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 1);
    QTest::mouseClick(button, Qt::RightButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 1);
}

TEST(StatusItem, IconIsDrawnFromTheTitle) {
    const QIcon icon = StatusItem::iconForTitle(QStringLiteral("🐾"));
    EXPECT_FALSE(icon.isNull());
    EXPECT_FALSE(icon.availableSizes().isEmpty());
}

} // namespace
} // namespace velvo::platform
