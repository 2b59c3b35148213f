// The texts of tag fields that the readers turn into numbers: years of
// dates, leading integers, flags, "number/total" pairs.
#include "FuzzSupport.h"

#include "metadata/DateReader.h"
#include "metadata/TagFieldConversions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::initialize();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)DateReader::yearFromText(text);
    (void)TagFieldConversions::leadingInteger(text);
    (void)TagFieldConversions::flag(text);
    (void)TagFieldConversions::numberAndTotal(text);
    return 0;
}
