#pragma once

#include <QString>

// Title of the sending guide, written out in nine languages (English for the others).
QString sendGuideTitle();
