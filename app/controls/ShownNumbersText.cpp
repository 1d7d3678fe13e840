#include "app/controls/ShownNumbersText.h"

#include "interface/ShownNumbers.h"

namespace zorvy {

namespace {

AppLanguage languageOf(const QString& raw) {
    return AppLanguage::fromRawValue(raw.toStdString()).value_or(AppLanguage::english);
}

}  // namespace

QString ShownNumbersText::gigabytes(double gigabytes, int fractionDigits, const QString& language) const {
    return QString::fromStdString(shownGigabytes(gigabytes, fractionDigits, languageOf(language)));
}

QString ShownNumbersText::memoryRequirement(int gigabytes, const QString& language) const {
    return QString::fromStdString(shownMemoryRequirement(gigabytes, languageOf(language)));
}

QString ShownNumbersText::byteCount(qint64 bytes, const QString& language) const {
    return QString::fromStdString(shownByteCount(bytes, languageOf(language)));
}

}  // namespace zorvy
