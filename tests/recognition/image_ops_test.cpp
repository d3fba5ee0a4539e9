// Pixel rules of the page variants, checked against values computed with the
// reference definitions of the common image library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "recognition/image_ops.hpp"
#include "recognition/page_decoder.hpp"

namespace orvalis::recognition {
namespace {

// Pins down the 8-bit pixel arithmetic behind page variants and crop repairs by running small
// synthetic images through it. Helpers build some of the inputs or print pixels as two hex digits
// each, so that a whole image compares as one string. The filters are first held to fixed bytes,
// and the variant test then uses those same filters as its yardstick for order and count. Repairs
// are checked on simple shapes, and the blur estimate by blurring with a known sigma and measuring
// it back. The tests build their own images and share no state.
std::string hex(const Image& img) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto p : img.pixels) s += digits[p >> 4], s += digits[p & 15];
    return s;
}

// 16 × 12 with values 30…220.
Image ramp() {
    Image img = make_grey(16, 12);
    // The remainder is taken before 30 is added, so the cast cannot wrap. Pixel (1, 0) is 30 + 37
    // = 67 and pixel (13, 1) is 30 + 572 % 191 = 220, the brightest.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) img.row(y)[x] = static_cast<std::uint8_t>(30 + (x * 37 + y * 91 + (x * y % 13) * 7) % 191);
    return img;
}

TEST(ImageOps, GreyConversionUsesRoundedLumaWeights) {
    // The weights are 0.299, 0.587 and 0.114. Pure green gives 149.685 and must become 150, and
    // {1, 2, 3} gives 1.815 and must become 2, so truncation would fail here.
    const struct {
        std::uint8_t r, g, b, l;
    } cases[] = {{0, 0, 0, 0},       {255, 255, 255, 255}, {255, 0, 0, 76},   {0, 255, 0, 150}, {0, 0, 255, 29},
                 {12, 200, 77, 130}, {128, 128, 128, 128}, {1, 2, 3, 2},      {254, 1, 128, 91}};
    Image rgb;
    rgb.width = static_cast<int>(std::size(cases));
    rgb.height = 1;
    rgb.channels = 3;
    for (const auto& c : cases) rgb.pixels.insert(rgb.pixels.end(), {c.r, c.g, c.b});
    const Image grey = to_grey(rgb);
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(grey.pixels[i], cases[i].l) << i;
}

TEST(ImageOps, VariantFiltersMatchReferenceValues) {
    const Image img = ramp();
    // The range 30 to 220 is stretched by 255 / 190 and truncated: 67 becomes 49.66, hence 0x31.
    // The brightest pixel, 220, is expected as 0xfe and not 0xff, so rounding to nearest, or exact
    // integer arithmetic, would break the match.
    EXPECT_EQ(hex(autocontrast(img)),
              "00316394c6f8295b8cbef0215384b6e87ab5f02a66a1dc16518cc7023dfe3974f4387cc105498e589de1256aae78bd016ebb0957"
              "a578c614613583d11ef2408ee83f96edca217855ad04e1388f6cc31a61c222096acab111f858b99f00e647a7dc45af9f09f9635"
              "3bdad16067060ca3455c9c2352ea29b0e087b74e8e1da4d47d04c4fcbced14d50cdd0d24f5154d1d449d0dce86e7a860c1824aa"
              "b6c2ce5460c353687e9322384d63f2081d3248d8ed3dd6f5143251700928476684a3c25b7a");
    // These bytes are the ramp unchanged: 0x1e is 30, 0x43 is 67. With only 192 pixels, a
    // whole-number step of pixels per level over 255 levels comes to zero, and the values stay as
    // they are.
    EXPECT_EQ(hex(equalize(img)),
              "1e43688db2d73d6287acd1375c81a6cb79a5d13e6a96c22f5b87b3204cdc4975d4487bae2255886093c63a6da078ab1f70aa255f"
              "9978b22d674680ba35d34e88cb4d8ecfb537785e9f21c648896fb03267af38256db5a22bd760a8951eca539bc252a19525d8685c"
              "ab9f2f237266b5455eb4af4641979229247a75cbc6c15853b95759b6b8ba585ab7b9bb595b5dbabc55b9c2cb7079822730399da6"
              "afb85d66b05c6c7c8c38485868d324344454bfcf4cbed52d445b72253c536a8198af6279");
    // Border pixels count as repeated outwards. The top left window then holds 30 four times, 67
    // twice, 121 twice and 165 once, whose middle value is 67, the leading 0x43. Padding with
    // zeros would give 0 there.
    EXPECT_EQ(hex(median3(img)),
              "4368688d96b2626287acac5c5c81a6a679797b7b8d8862628793875c6d818175797b7b6a6a8878676080806d78787875aa7b7b8e"
              "7878607860806d807889784e70705f6d789978785e808089896f8888af8e8e8e95786878609f60726f726f5367a195466d929268"
              "607a7a7595726653b4a195959792685c7a9f7a72667266585eafb4af97827958397a9da6afaf6666b06c7c8c8c7958585a9d9d5b"
              "5b5db8bc5cb0b97c707058483c536a81989879795cb07c6c445b584853536a6a81987979");
}

TEST(ImageOps, FlatImagesKeepTheirValues) {
    const Image flat = make_grey(5, 4, 77);
    // A flat image has no range to stretch and a single occupied grey level, so both filters must
    // cope with a zero divisor or step and return the input.
    EXPECT_EQ(autocontrast(flat).pixels, flat.pixels);
    EXPECT_EQ(equalize(flat).pixels, flat.pixels);
    EXPECT_EQ(resize_bicubic(flat, 2, 1).pixels, std::vector<std::uint8_t>(2, 77));
}

TEST(ImageOps, ThresholdIsStrictlyGreater) {
    Image img = make_grey(4, 1);
    img.pixels = {140, 141, 200, 201};
    EXPECT_EQ(threshold(img, 140).pixels, (std::vector<std::uint8_t>{0, 255, 255, 255}));
    EXPECT_EQ(threshold(img, 200).pixels, (std::vector<std::uint8_t>{0, 0, 0, 255}));
}

TEST(ImageOps, BicubicReductionMatchesReferenceValues) {
    Image img = make_grey(45, 31);
    // Blocks of 5 × 4 pixels, one in three dark along each direction, give hard edges where
    // bicubic weights can overshoot and need clamping to 0…255.
    for (int y = 0; y < 31; ++y)
        for (int x = 0; x < 45; ++x)
            img.row(y)[x] = (x / 5 + y / 4) % 3 ? 255 : static_cast<std::uint8_t>((x * 7 + y * 3) % 60);
    // Neither 45 / 11 nor 31 / 7 is a whole number, so the sampling position within the source
    // shifts from one output pixel to the next.
    const Image small = resize_bicubic(img, 11, 7);
    EXPECT_EQ(hex(small),
              "32d6eaa550ffdb7092fbd5fdd18290f5c75cc4e4ad4cb765b8ebaa61eccb8b86ff71e4ca8589ffae6fb2f4a3ffab77abfc9181db"
              "ce82877392d5d5709ffda976b1ffa5f2b275aeff8192cce066");
    // The single-pixel version must agree exactly with the full reduction, so a change to rounding
    // or border handling in one has to be made in the other.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 11; ++x) EXPECT_EQ(resize_bicubic_at(img, 11, 7, x, y), small.row(y)[x]) << x << "," << y;
}

TEST(Variants, FollowTheFixedOrderAndCount) {
    Image rgb;
    rgb.width = 16, rgb.height = 12, rgb.channels = 3;
    const Image grey = ramp();
    // Equal channels turn back into the same grey value because the weights add up to one, so the
    // expected variants can be computed straight from the ramp.
    for (auto p : grey.pixels) rgb.pixels.insert(rgb.pixels.end(), {p, p, p});
    const auto three = generate_variants(rgb, 3);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].pixels, grey.pixels);
    EXPECT_EQ(three[1].pixels, autocontrast(grey).pixels);
    EXPECT_EQ(three[2].pixels, equalize(grey).pixels);
    // A smaller count is a prefix of this list. Each filter starts from the plain grey page, not
    // from the variant before it.
    const auto six = generate_variants(rgb, 6);
    ASSERT_EQ(six.size(), 6u);
    EXPECT_EQ(six[3].pixels, median3(grey).pixels);
    EXPECT_EQ(six[4].pixels, threshold(grey, 140).pixels);
    EXPECT_EQ(six[5].pixels, threshold(grey, 200).pixels);
    EXPECT_EQ(generate_variants(rgb, 4).size(), 4u);
    EXPECT_EQ(generate_variants(rgb, 5).size(), 5u);  // cut after the first threshold
    EXPECT_EQ(generate_variants(rgb, 5)[4].pixels, threshold(grey, 140).pixels);
}

TEST(BlankPage, DarkestReducedPixelDecides) {
    EXPECT_TRUE(is_blank_page(make_grey(400, 560, 255)));
    // The limit lies between these two pages: a darkest value of 201 is still blank, 200 is not.
    EXPECT_TRUE(is_blank_page(make_grey(400, 560, 201)));
    EXPECT_FALSE(is_blank_page(make_grey(400, 560, 200)));
    // One black pixel is averaged away by the reduction; a 4 × 4 black block is not.
    Image speck = make_grey(400, 560, 255);
    speck.row(300)[200] = 0;
    EXPECT_TRUE(is_blank_page(speck));
    Image block = make_grey(400, 560, 255);
    for (int y = 300; y < 304; ++y)
        for (int x = 200; x < 204; ++x) block.row(y)[x] = 0;
    EXPECT_FALSE(is_blank_page(block));
    EXPECT_FALSE(is_blank_page(Image{}));  // a failure counts as "not blank"
}

// ---- repairs of hard crops ----------------------------------------------------

Image from_rows(const std::vector<std::vector<int>>& rows) {
    // The width comes from the first row, so there must be at least one row, and no later row may
    // be shorter. Values outside 0…255 would wrap in the cast.
    Image img = make_grey(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) img.row(y)[x] = static_cast<std::uint8_t>(rows[y][x]);
    return img;
}

TEST(Repairs, CloseInkFillsThinLightLinesOnly) {
    // A dark block crossed by a light line one pixel wide, and beside it a
    // light gap three pixels wide between two dark bars.
    Image img = make_grey(18, 10, 255);
    for (int y = 2; y < 8; ++y) {
        for (int x = 2; x < 7; ++x) img.row(y)[x] = 20;
        img.row(y)[4] = 230;
        for (int x : {9, 10, 14, 15}) img.row(y)[x] = 20;
    }
    // Spreading ink by one pixel and drawing it back explains these values: column 4 has dark
    // neighbours on both sides and fills, while column 12, the middle of the gap from 11 to 13,
    // touches no ink and stays light.
    const Image closed = close_ink(img);
    EXPECT_EQ(closed.row(4)[4], 20);      // the dead line is gone
    EXPECT_EQ(closed.row(4)[12], 255);    // the wide gap stays
    EXPECT_EQ(closed.row(4)[2], 20);      // dark areas keep their edges
    EXPECT_EQ(closed.row(4)[1], 255);
    EXPECT_EQ(closed.row(1)[5], 255);
}

TEST(Repairs, UpscaleInterpolatesBetweenPixelCentres) {
    // Output pixel i has its centre at (i + 0.5) / 2 - 0.5 in the source. Pixel 1 falls at 0.25
    // and gives 50, pixel 2 at 0.75 gives 150, and the outer ones lie beyond the last centres and
    // take the edge value.
    const Image up = upscale2(from_rows({{0, 200}, {0, 200}}));
    ASSERT_EQ(up.width, 4);
    ASSERT_EQ(up.height, 4);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(std::vector<int>(up.row(y), up.row(y) + 4), (std::vector<int>{0, 50, 150, 200}));
    const Image col = upscale2(from_rows({{40}, {120}}));
    EXPECT_EQ(std::vector<int>(col.pixels.begin(), col.pixels.end()), (std::vector<int>{40, 40, 60, 60, 100, 100, 120, 120}));
}

TEST(Repairs, SharpenSteepensEdgesAndKeepsFlatAreas) {
    const Image step = from_rows({{100, 100, 100, 200, 200, 200}});
    // Each pixel moves away from its neighbourhood mean by their difference. Next to the step the
    // mean of 100, 100, 200 is 133, so 100 drops to 67, and on the other side 200 rises to 233.
    const Image s = sharpen(step, 1);
    EXPECT_EQ(std::vector<int>(s.pixels.begin(), s.pixels.end()), (std::vector<int>{100, 100, 67, 233, 200, 200}));
    const Image flat = make_grey(9, 9, 77);
    EXPECT_EQ(sharpen(flat, 2).pixels, flat.pixels);
}

TEST(Repairs, FlattenLightEvensOutThePaper) {
    // Paper at 200 on the left, 100 on the right (a shadow), a dark mark on each side.
    Image img = make_grey(120, 60, 200);
    for (int y = 0; y < 60; ++y)
        for (int x = 60; x < 120; ++x) img.row(y)[x] = 100;
    // Both marks have 40 percent of their paper's brightness, so after division by the local paper
    // level both must come out as 102, although they start at 80 and 40.
    img.row(30)[20] = 80;
    img.row(30)[100] = 40;
    const auto flat = flatten_light(img);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->row(5)[5], 255);
    EXPECT_EQ(flat->row(5)[115], 255);
    EXPECT_EQ(flat->row(30)[20], 80 * 255 / 200);
    EXPECT_EQ(flat->row(30)[100], 40 * 255 / 100);

    // White paper with dark marks: nothing to even out.
    Image white = make_grey(120, 60, 255);
    for (int x = 10; x < 50; ++x) white.row(30)[x] = 0;
    // An empty result tells the caller that the crop needs no change. The 40 black pixels must not
    // pull the paper estimate below white.
    EXPECT_FALSE(flatten_light(white));
    // Paper a shade darker than white is evened out.
    Image grey = make_grey(120, 60, 250);
    for (int x = 10; x < 50; ++x) grey.row(30)[x] = 0;
    EXPECT_TRUE(flatten_light(grey));
}

// A dark square on white, out of focus by a known gaussian: the blur is
// measured back from its edges, and a sharp drawing measures as sharp.
TEST(Repairs, BlurIsMeasuredFromTheImagesEdges) {
    // The margins of 50 pixels and the side of 60 keep opposite edges apart even at sigma 6, and
    // the levels 25 and 235 stay clear of the clamping limits.
    Image square = make_grey(160, 160, 235);
    for (int y = 50; y < 110; ++y)
        for (int x = 50; x < 110; ++x) square.row(y)[x] = 25;
    EXPECT_LT(blur_sigma(square), 1.0);
    for (double sigma : {1.5, 2.5, 4.0, 6.0}) {
        SCOPED_TRACE(sigma);
        const std::vector<float> blurred = gaussian_blurred(square, sigma);
        Image img = make_grey(160, 160);
        // Rounding back to 8 bits gives the estimator the same kind of input as a real crop. The
        // limits are long because lround returns long and clamp needs one common type.
        for (std::size_t i = 0; i < blurred.size(); ++i)
            img.pixels[i] = static_cast<std::uint8_t>(std::clamp(std::lround(blurred[i]), 0L, 255L));
        // The edge's own steps of one pixel add about half a pixel of blur.
        EXPECT_NEAR(blur_sigma(img), sigma, 0.15 * sigma + 0.3);
    }
    EXPECT_EQ(blur_sigma(make_grey(40, 40, 128)), 0);  // no edge at all
}

TEST(Repairs, GaussianBlurKeepsFlatAreasAndSpreadsAPoint) {
    const std::vector<float> flat = gaussian_blurred(make_grey(20, 10, 77), 2.0);
    for (float v : flat) EXPECT_NEAR(v, 77, 1e-3);
    Image dot = make_grey(41, 41, 0);
    // The point sits 20 pixels from each border, more than six sigma, so practically none of its
    // weight is lost and the sum stays at 255.
    dot.row(20)[20] = 255;
    const std::vector<float> spread = gaussian_blurred(dot, 3.0);
    double sum = 0;
    for (float v : spread) sum += v;
    EXPECT_NEAR(sum, 255, 0.5);
    EXPECT_NEAR(spread[20 * 41 + 20] / spread[20 * 41 + 23], std::exp(0.5), 0.02);  // one sigma out
    // Three rows up must equal three columns to the right, so the horizontal and vertical passes
    // have to use the same weights.
    EXPECT_FLOAT_EQ(spread[17 * 41 + 20], spread[20 * 41 + 23]);
}

}  // namespace
}  // namespace orvalis::recognition
