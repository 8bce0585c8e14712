// SPDX-License-Identifier: GPL-3.0-or-later
// Every tab paints: each page is grabbed to a PNG after start-up. With
// ZARPO_SCREENSHOT_DIR set the PNGs are kept there (docs/screenshots).

#include <cstdlib>
#include <set>

#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>

#include "window_fixture.h"

namespace {

// PNGs go to the folder named by ZARPO_SCREENSHOT_DIR when it is set, and otherwise to the
// fixture's temporary work folder, so they are kept only on request.
QString outputDir(const TempWorkDir& work)
{
    if (const char* d = std::getenv("ZARPO_SCREENSHOT_DIR")) return QString::fromLocal8Bit(d);
    return work.path();
}

// Distinct colours in the picture: a page that failed to paint is one flat colour.
std::size_t colourCount(const QImage& img)
{
    // Only every third pixel in each direction is sampled, which keeps the count cheap on a full
    // window grab; a page that painted one flat colour still counts as one.
    std::set<QRgb> colours;
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3) colours.insert(img.pixel(x, y));
    return colours.size();
}

class ScreenshotTest : public WindowTest {};

TEST_F(ScreenshotTest, EveryTabPaintsToPng)
{
    TForm1& f = start();
    const struct {
        const char* file;
        QWidget* page;
    } tabs[] = {
        {"settings.png", f.TabSheetSetup},   {"control.png", f.TabSheetControl}, {"analyze.png", f.TabSheetAnalyze},
        {"dc-motor.png", f.TabSheetDCmotor}, {"stepper.png", f.TabSheetStepper}, {"focuser.png", f.TabSheetFocuser},
    };
    const QString dir = outputDir(work);
    QDir().mkpath(dir);
    for (const auto& t : tabs) {
        SCOPED_TRACE(t.file);
        f.PageControl1->setCurrentWidget(t.page);
        const QImage img = f.grab().toImage();
        // The grab is measured in device pixels, so the window's 1147 × 609 is scaled by the
        // image's pixel ratio; at a ratio of 2 the image is 2294 × 1218.
        EXPECT_EQ(img.size(), QSize(1147, 609) * img.devicePixelRatio());
        EXPECT_GT(colourCount(img), 8u);
        // Each PNG is saved and then read back, so a file that cannot be decoded fails the test as
        // well as a failed write.
        const QString path = QDir(dir).filePath(QString::fromLatin1(t.file));
        ASSERT_TRUE(img.save(path, "PNG"));
        EXPECT_FALSE(QImage(path).isNull());
    }
}

TEST_F(ScreenshotTest, StartupMessagePaints)
{
    start();
    ASSERT_FALSE(platform.messages.isEmpty());
    // The box is built by hand to match what the real platform shows: plain text, no icon, one Ok
    // button, and CRLF turned into LF. The fake platform only records the text.
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("ZARPO"));
    box.setIcon(QMessageBox::NoIcon);
    box.setTextFormat(Qt::PlainText);
    box.setText(QString(platform.messages.front()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    box.setStandardButtons(QMessageBox::Ok);
    box.show();
    const QImage img = box.grab().toImage();
    EXPECT_GT(colourCount(img), 2u);
    ASSERT_TRUE(img.save(QDir(outputDir(work)).filePath(QStringLiteral("startup-message.png")), "PNG"));
}

} // namespace
