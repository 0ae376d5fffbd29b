/* The module's own part: the factory and the importer entries come from the importer's library,
   linked in whole (see ParlaneImporter.h). */
#include "plugins/ParlaneImporter/ParlaneImporter.h"
