// The scan check of a packing table: each scan against the batch, repeats,
// codes that are not marking codes, the count, and the scan list's CSV.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/csv.hpp"
#include "analysis/marking_code.hpp"
#include "devices/scan_check.hpp"

namespace orvalis::devices {
namespace {

const std::string GS = "\x1d";
// Marking codes of one GTIN, serials differing.
std::string marking(int n) { return "0104601234567893" "21" "5Ab'Cd%ef(9-" + std::to_string(n % 10) + GS + "93dGVz"; }

TEST(ScanCheck, EachScanGetsItsStatusAgainstTheBatch) {
    // The last entry is deliberately no marking code, to show that being in the batch outweighs
    // the check of the code's form.
    const std::vector<std::string> batch{marking(1), marking(2), marking(3), "TEST-CODE-OF-THE-BATCH"};
    for (const auto& c : batch) {
        // `rfind` with position 0 is a test for the prefix. It stops the test early if a made-up
        // code is malformed, since the statuses below would then fail for another reason.
        if (c.rfind("01", 0) == 0) ASSERT_TRUE(analysis::check_marking_code(c).ok) << c;
    }
    ScanCheck check;
    check.set_batch(batch, "партия.csv");
    // The rows share one ScanCheck, so their order matters: a repeat shows the time of an earlier
    // row, cut to hours and minutes. The count rises for a batch code scanned the first time and
    // stays for repeats, foreign and refused codes, which gives 1, 1, 2, 2, 2, 2, 2, 3.
    const struct {
        const char* what;
        std::string code;
        std::string time;
        std::string words;
        std::size_t scanned;  // «отсканировано N из 4» after it
    } cases[] = {
        {"a batch code", marking(1), "09:15:02", "✓ в партии", 1},
        {"the same code again", marking(1), "09:16:40", "⚠ повтор (09:15)", 1},
        {"another batch code, its GS lost and a symbology prefix", "]d2" + [] {
             // Removes the code's one separator; together with the "]d2" in front, the scan
             // matches the batch entry only if both differences are evened out.
             std::string c = marking(2);
             c.erase(c.find(GS), 1);
             return c;
         }(),
         "09:17:00", "✓ в партии", 2},
        {"a marking code of another batch", marking(7), "09:18:00", "⚠ нет в партии", 2},
        {"an EAN-13", "4601234567893", "09:19:00", "❌ не код маркировки: 13 цифр — это штрихкод товара (EAN/GTIN)", 2},
        {"a cut code", "0104601234", "09:19:10", "❌ не код маркировки: код обрезан: в поле GTIN (01) 8 знаков из 14", 2},
        {"an EAN-13 again: a repeat all the same", "4601234567893", "09:19:30", "⚠ повтор (09:19)", 2},
        {"a batch code that is no marking code is still the batch's", "TEST-CODE-OF-THE-BATCH", "09:20:00",
         "✓ в партии", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScanEntry& e = check.check(c.code, c.time);
        EXPECT_EQ(e.code, c.code) << "the code is kept as scanned";
        EXPECT_EQ(e.time, c.time);
        EXPECT_EQ(status_words(e), c.words);
        EXPECT_EQ(check.scanned(), c.scanned);
    }
    EXPECT_EQ(check.batch_size(), 4u);
    // Repeats and refused codes are listed too: eight scans give eight entries, though just three
    // count as scanned.
    EXPECT_EQ(check.entries().size(), std::size(cases));

    // Clearing forgets the scans (no repeat any more) and keeps the batch.
    check.clear();
    EXPECT_TRUE(check.entries().empty());
    EXPECT_EQ(check.scanned(), 0u);
    // This code was a repeat at 09:16; after clearing it is a first scan again, and still found in
    // the batch.
    EXPECT_EQ(status_words(check.check(marking(1), "10:00:00")), "✓ в партии");
    EXPECT_EQ(check.batch_source(), "партия.csv");
}

TEST(ScanCheck, WithoutABatchMarkingCodesPassAndTheCountIsOfDifferentCodes) {
    ScanCheck check;
    EXPECT_EQ(status_words(check.check(marking(1), "08:00:00")), "✓ код маркировки");
    EXPECT_EQ(status_words(check.check(marking(1), "08:01:00")), "⚠ повтор (08:00)");
    EXPECT_EQ(check.check("4601234567893", "08:02:00").status, ScanStatus::NotMarkingCode);
    EXPECT_FALSE(check.has_batch());
    // Without a batch the EAN-13 counts although it is no marking code, and the repeat does not:
    // three scans, two different codes.
    EXPECT_EQ(check.scanned(), 2u);
    // A batch loaded later counts the scans so far that it holds.
    check.set_batch({marking(1), marking(2)}, "b.csv");
    // The count falls from 2 to 1, because the EAN-13 is not in the batch and marking(2) has not
    // been scanned.
    EXPECT_EQ(check.scanned(), 1u);
}

TEST(ScanCheck, TheScanListExportsAsCsvForExcelWithTheCodesWhole) {
    ScanCheck check;
    check.set_batch({marking(1)}, "b.csv");
    check.check(marking(1), "11:00:00");
    // Holds both the delimiter and a quote, so the field has to be quoted and its inner quote
    // doubled, while the marking code with its separator goes out unquoted.
    check.check("A;B\"C", "11:00:05");
    const std::string csv = scans_csv(check.entries());
    const std::string bom = "\xEF\xBB\xBF";
    // Has to stop the test on failure: the comparison below cuts the mark off by its length, and
    // `substr` throws on a shorter string.
    ASSERT_EQ(csv.substr(0, bom.size()), bom);
    const std::string expected_rest = "Время;Код;Статус\r\n"
                                      "11:00:00;" + marking(1) + ";✓ в партии\r\n"
                                      "11:00:05;\"A;B\"\"C\";❌ не код маркировки: код должен начинаться с GTIN (01)\r\n";
    EXPECT_EQ(csv.substr(bom.size()), expected_rest);
}

}  // namespace
}  // namespace orvalis::devices
