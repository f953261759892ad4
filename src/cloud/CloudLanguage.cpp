#include "cloud/CloudLanguage.h"

// Every catalogue row hands the recognisers its own code, and codes the
// catalogue does not list are passed on unchanged.
QString recogniserLanguageCode(const QString& code)
{
    return code;
}
