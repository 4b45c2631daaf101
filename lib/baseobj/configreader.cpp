/*
 * Counts live ConfigReader objects and ties each one to the class-wide access mode and the file
 * "palladin.ini".
 */
#include <palladin/baseobj/configreader.h>

namespace palladin {

int32_t ConfigReader::nInstanceCount = 0;
char ConfigReader::cAccessMode = ConfigAccess::kAccessUndecided;

ConfigReader::ConfigReader() : ConfigAccess(&cAccessMode, "palladin.ini") {
  ++nInstanceCount;
}

ConfigReader::~ConfigReader() {
  --nInstanceCount;
}

}  // namespace palladin
