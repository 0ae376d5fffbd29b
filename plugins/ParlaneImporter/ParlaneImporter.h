#ifndef PARLANE_IMPORTER_H
#define PARLANE_IMPORTER_H
/* The importer of archived conversations: a plug-in whose factory makes importer instances that
   read an archive file and set its title and display name, its creation date, its authors and its
   text for a desktop search tool.

   The plug-in model: interfaces and types are named by UUIDs; an instance starts with one
   reference, answers the importer interface and IUnknown, and is freed by its last release. A
   host would find the factory by its UUID; the command-line front end and the tests call it. */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A UUID's bytes in their written order. */
typedef struct ParlaneUUIDBytes {
    uint8_t bytes[16];
} ParlaneUUIDBytes;

/* A reference-counted UUID object. */
typedef struct ParlaneUUID ParlaneUUID;
/* From the text form "8B08C4BF-415B-11D8-B3F9-0003936726FC"; null when it is not one. */
ParlaneUUID* ParlaneUUIDCreateFromString(char const* text);
ParlaneUUID* ParlaneUUIDRetain(ParlaneUUID* uuid);
void ParlaneUUIDRelease(ParlaneUUID* uuid);
ParlaneUUIDBytes ParlaneUUIDGetBytes(ParlaneUUID const* uuid);
/* The live instances made for a factory. */
int ParlanePlugInInstanceCountForFactory(ParlaneUUID const* factory);

/* The attributes an import sets: text values, a date and a list of texts by key. */
typedef struct ParlaneImporterAttributes ParlaneImporterAttributes;
ParlaneImporterAttributes* ParlaneImporterAttributesCreate(void);
void ParlaneImporterAttributesFree(ParlaneImporterAttributes* attributes);

#define kParlaneImporterTypeID "8B08C4BF-415B-11D8-B3F9-0003936726FC"
#define kParlaneImporterInterfaceID "6EBC27C4-899C-11D8-84AE-0003936726FC"
#define kParlaneIUnknownInterfaceID "00000000-0000-0000-C000-000000000046"
#define kParlaneImporterFactoryID "EA098E86-E2F9-47F3-A52A-FA5AF6DB0081"
#define E_NOINTERFACE ((int32_t)0x80000004)

/* The importer interface's function table. */
typedef struct MDImporterInterfaceStruct {
    void* reserved;
    int32_t (*QueryInterface)(void* instance, ParlaneUUIDBytes interfaceID, void** result);
    uint32_t (*AddRef)(void* instance);
    uint32_t (*Release)(void* instance);
    bool (*ImporterImportData)(void* instance, ParlaneImporterAttributes* attributes, char const* contentType,
                               char const* path);
} MDImporterInterfaceStruct;

/* An instance: the table first, so that a pointer to the instance is a pointer to a table pointer. */
typedef struct MetadataImporterPluginType {
    MDImporterInterfaceStruct* conduitInterface;
    ParlaneUUID* factoryID;
    uint32_t refCount;
} MetadataImporterPluginType;

/* An instance for the importer type (its one reference the caller's); null for another type. */
void* MetadataImporterPluginFactory(void* allocator, ParlaneUUID const* typeID);
MetadataImporterPluginType* AllocMetadataImporterPluginType(ParlaneUUID* factoryID);
void DeallocMetadataImporterPluginType(MetadataImporterPluginType* instance);
int32_t MetadataImporterQueryInterface(void* instance, ParlaneUUIDBytes interfaceID, void** result);
uint32_t MetadataImporterPluginAddRef(void* instance);
uint32_t MetadataImporterPluginRelease(void* instance);
/* Whether the file's attributes were set; false, with what was set before the failure, for a
   file that is no readable archive of a discussion. */
bool GetMetadataForFile(void* instance, ParlaneImporterAttributes* attributes, char const* contentType, char const* path);

#ifdef __cplusplus
}
#endif

#endif
