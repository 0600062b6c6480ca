#include "FactoryReset.h"

#include "ParamValue.h"
#include "TextEncoding.h"

TypedValue factoryResetValue() {
    TypedValue value;
    parseParamValue(paramTable[factoryResetRow], "", value.high, value.low);
    return value;
}

std::string factoryResetSentLine() {
    return "Factory reset sent. " + utf8FromWindows1252(paramTable[factoryResetRow].description) +
           ".";
}
