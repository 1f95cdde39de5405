// The chip cartridges run through the real command line, headless: the
// captured picture of a late frame equals the picture chip_pictures.h works out.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "chip_pictures.h"
#include "desktop/desktop_test_util.h"
#include "support/reference_screen.h"

#ifdef STARWARD_EXE

namespace {

using desktoptest::TempDir;

// One number starts the capture, ends the run and names the PNG, which keeps the three in step: 60
// gives cap/frame_000060.png.
constexpr int kFrame = 60;

// A failed ASSERT leaves the whole test, so later cartridges are not run, while a pixel mismatch
// is only an EXPECT and the loop goes on.
TEST(ChipPicturesCommandLine, EachChipsPictureIsCaptured) {
  for (const auto& c : chippictures::all()) {
    SCOPED_TRACE(c.name);
    // read_image drops the result of read_file, so a cartridge that could not be read first shows
    // up here as an empty image.
    ASSERT_FALSE(c.image.empty());
    TempDir dir;
    // The picture presented at its own size, pixel for pixel.
    desktoptest::write_text(dir.file("config.ini"),
                            std::string(desktoptest::kSoftwarePresenter) + "IgnoreAspectRatio = 1\n[Sound]\nEnableAudio = 0\n");
    // The cartridge is written out from memory because the S-DD1's compressed blocks exist only in
    // c.image, not in the ROM file it was read from.
    desktoptest::write_text(dir.file("cart.sfc"), std::string(c.image.begin(), c.image.end()));
    const std::string frame = std::to_string(kFrame);
    const std::vector<std::string> args = {STARWARD_EXE,      "--no-launcher",  "--config",  dir.file("config.ini"),
                                           "--capture-out",   dir.file("cap"),  "--capture-size", "256x224",
                                           "--capture-from",  frame,            "--exit-at-frame", frame,
                                           dir.file("cart.sfc")};
    ASSERT_EQ(desktoptest::run_headless(dir.path(), args, dir.file("run.log")), 0) << desktoptest::read_text(dir.file("run.log"));
    char name[32];
    snprintf(name, sizeof name, "cap/frame_%06d.png", kFrame);
    testsupport::Picture got;
    std::string why;
    ASSERT_TRUE(testsupport::read_png(dir.file(name), &got, &why)) << why << "\n"
                                                                  << desktoptest::read_text(dir.file("run.log"));
    // Each wanted picture comes from blank(), 256 wide, the same width that --capture-size asks
    // for.
    ASSERT_EQ(got.w, c.want.w);
    const testsupport::ScreenDiff diff = testsupport::compare_screen(got.px.data(), got.w, got.h, got.w, c.want);
    // std::hex comes after the coordinates, so the position prints in decimal and the two colours
    // in hexadecimal.
    EXPECT_EQ(diff.count, 0) << "first at (" << diff.x << ", " << diff.y << "): got " << std::hex << diff.ours
                             << ", want " << diff.want << "\n"
                             << desktoptest::read_text(dir.file("run.log"));
  }
}

}  // namespace

#endif  // STARWARD_EXE
