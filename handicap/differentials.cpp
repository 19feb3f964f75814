#include "handicap/differentials.h"

#include "datactl/exceptions.h"
#include "datactl/fieldtext.h"
#include "datactl/query.h"

#include <algorithm>
#include <cmath>

namespace handicap {
namespace {

// The pieces of the differential query, joined in this order with nothing between them; the
// golfer number goes between the fourth and the fifth.
constexpr const char* kPlainHead = "SELECT (SCORE-COURSE.RATING), RESULTDATE ";
constexpr const char* kSlopeHead = "SELECT (SCORE-COURSE.RATING)*113/COURSE.SLOPE, RESULTDATE ";
constexpr const char* kFrom = "FROM RESULTS, COURSE ";
constexpr const char* kJoin = "WHERE COURSE.ID = RESULTS.COURSE ";
constexpr const char* kGolfer = "AND GOLFER = ";
constexpr const char* kBlank = " ";
constexpr const char* kOrder = "ORDER BY RESULTDATE DESC";

// The results view's date field, looked up by name on the view.
const QString kResultDateField = QStringLiteral("RESULTDATE");

// The date of the current round of the results view; an empty date cannot be compared.
datactl::Date currentRoundDate(const datactl::TDataSet& rounds) {
    const datactl::TField& field = rounds.FieldByName(kResultDateField);
    if (field.IsNull()) {
        throw datactl::EVariantError(QStringLiteral("Invalid variant type conversion"));
    }
    return field.AsDate();
}

} // namespace

bool isGolferIdText(const QString& text) {
    const qsizetype start = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (text.size() == start) {
        return false;
    }
    return std::all_of(text.begin() + start, text.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

std::optional<QString> differentialQueryText(Formula formula, const QString& golferIdText) {
    if (!isGolferIdText(golferIdText)) {
        return std::nullopt;
    }
    QString text;
    text.reserve(160);
    text += QLatin1String(formula == Formula::Plain ? kPlainHead : kSlopeHead);
    text += QLatin1String(kFrom);
    text += QLatin1String(kJoin);
    text += QLatin1String(kGolfer);
    text += golferIdText;
    text += QLatin1String(kBlank);
    text += QLatin1String(kOrder);
    return text;
}

int countedDifferentials(int gathered) {
    if (gathered < 4) {
        return 0;
    }
    if (gathered < 18) {
        return gathered / 2 - 1;
    }
    return gathered - 10;
}

bool openDifferentialQuery(datactl::TQuery& query, Formula formula, const QString& golferIdText) {
    const std::optional<QString> text = differentialQueryText(formula, golferIdText);
    if (!text) {
        return false;
    }
    query.Close();
    query.SetSQL(*text);
    query.Open();
    return true;
}

DifferentialList gather(datactl::TQuery& query, const datactl::TDataSet* cutOffRounds) {
    DifferentialList list;
    list.reserve(kMaxDifferentials);
    if (query.Eof()) {
        return list;
    }
    // The answer's columns by position: the differential, then the round's date.
    const datactl::TField& differential = *query.Field(0);
    const datactl::TField* date = cutOffRounds != nullptr ? query.Field(1) : nullptr;
    std::optional<datactl::Date> cutOff;
    while (static_cast<int>(list.size()) < kMaxDifferentials && !query.Eof()) {
        bool take = true;
        if (cutOffRounds != nullptr) {
            if (!cutOff) {
                cutOff = currentRoundDate(*cutOffRounds);
            }
            take = date->AsDate() <= *cutOff;
        }
        if (take) {
            list.push_back(differential.AsFloat());
        }
        query.Next();
    }
    return list;
}

double reduce(DifferentialList list, Selection selection, double factor) {
    const int gathered = static_cast<int>(list.size());
    const int counted =
        selection == Selection::AllGathered ? gathered : countedDifferentials(gathered);
    std::sort(list.begin(), list.end());
    double sum = 0;
    for (int i = 0; i < counted; ++i) {
        sum += list[static_cast<std::size_t>(i)];
    }
    return figureOf(sum, counted, factor);
}

double figureOf(double sum, int counted, double factor) {
    const int divisor = counted == 0 ? 1 : counted;
    // Mean, factor and the shift to tenths in extended precision, then rounded to a double, so
    // that 12.5 times 0.96 reaches exactly 120 tenths and is not cut down to 119.
    long double scaled = static_cast<long double>(sum) / divisor;
    if (factor != 1.0) {
        scaled *= factor;
    }
    scaled *= 10;
    const double tenths = std::floor(static_cast<double>(scaled));
    return static_cast<double>(static_cast<long double>(tenths) * 0.1L);
}

QString figureText(double figure, const datactl::FormatSettings& settings) {
    return datactl::floatText(figure, 15, settings);
}

} // namespace handicap
