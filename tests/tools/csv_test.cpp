// CSV records written and read back as RFC 4180 has them, with the lines a record began on.
#include "tools/csv.h"

#include <gtest/gtest.h>

namespace booktool {
namespace {

std::vector<CsvField> readOne(std::string_view data) {
    CsvReader reader(data);
    std::vector<CsvField> fields;
    EXPECT_EQ(reader.next(fields), CsvReader::Result::Record) << reader.error();
    return fields;
}

TEST(Csv, EveryTextReadsBackAsWrittenAndAnEmptyTextIsNotNoValue) {
    const std::vector<std::string> texts = {"plain",    "a,b", "say \"hi\"", "two\r\nlines",
                                            "lf\nonly", "",    " padded ",   "Zoë"};
    std::vector<CsvCell> cells;
    for (const std::string& text : texts) {
        cells.push_back({text, false});
    }
    cells.push_back({"", true});
    std::string data;
    appendCsvRecord(data, cells);
    EXPECT_EQ(data, "plain,\"a,b\",\"say \"\"hi\"\"\",\"two\r\nlines\",\"lf\nonly\",\"\", padded "
                    ",Zoë,\r\n");
    const std::vector<CsvField> fields = readOne(data);
    ASSERT_EQ(fields.size(), texts.size() + 1);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(fields[i].text, texts[i]);
        EXPECT_FALSE(fields[i].blank()) << i;
    }
    EXPECT_TRUE(fields.back().blank());
}

TEST(Csv, RecordsAreNumberedByTheLineTheyBeginOn) {
    // A byte-order mark, LF and CRLF endings, an empty line, a field over two lines, and no line
    // end after the last record.
    CsvReader reader("\xEF\xBB\xBFh1,h2\n1,\"a\r\nb\"\r\n\r\n2,c\n3,d");
    std::vector<CsvField> fields;
    std::vector<std::pair<std::size_t, std::string>> seen;
    while (reader.next(fields) == CsvReader::Result::Record) {
        seen.emplace_back(reader.line(), fields[0].text + "/" + fields[1].text);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, std::string>>{
                        {1, "h1/h2"}, {2, "1/a\r\nb"}, {5, "2/c"}, {6, "3/d"}}));
}

TEST(Csv, ABrokenRecordIsReportedAndReadingGoesOnAtTheNextLine) {
    CsvReader reader("1,a\"b\n2,\"x\"y\n3,ok\n4,\"never closed\n5,lost\n");
    std::vector<CsvField> fields;
    EXPECT_EQ(reader.next(fields), CsvReader::Result::Error);
    EXPECT_EQ(reader.line(), 1U);
    EXPECT_NE(reader.error().find("quote"), std::string::npos) << reader.error();
    EXPECT_EQ(reader.next(fields), CsvReader::Result::Error);
    EXPECT_EQ(reader.line(), 2U);
    EXPECT_NE(reader.error().find("after a closing quote"), std::string::npos) << reader.error();
    ASSERT_EQ(reader.next(fields), CsvReader::Result::Record);
    EXPECT_EQ(fields[1].text, "ok");
    EXPECT_EQ(reader.next(fields), CsvReader::Result::Error);
    EXPECT_EQ(reader.line(), 4U);
    EXPECT_NE(reader.error().find("never closed"), std::string::npos) << reader.error();
    EXPECT_EQ(reader.next(fields), CsvReader::Result::End);
}

} // namespace
} // namespace booktool
