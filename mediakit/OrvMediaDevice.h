#pragma once
// The machine's audio input and output devices and cameras as the device managers list them, and
// their records for the media SDK.

#include "prlsdk/prlsdk/prlsdk_records.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

struct tag_prldm_audio_device_info;
struct tag_prldm_video_capt_device_info;

// Type bits.
enum : unsigned {
    OrvMediaDeviceTypeAudio = 2,
    OrvMediaDeviceTypeVideo = 4,
    OrvMediaDeviceTypeInput = 8,
    OrvMediaDeviceTypeOutput = 16,
};

// A device record with the bytes its name points to.
struct OrvMediaDeviceRecord {
    tag_prlsdk_media_device_info info{};
    QByteArray name;
};

// A device list record (at most ten entries) with the bytes its names point to.
class OrvMediaDeviceList {
public:
    OrvMediaDeviceList() { m_names.reserve(PRLSDK_MAX_DEVICES); }
    OrvMediaDeviceList(OrvMediaDeviceList const&) = delete;
    OrvMediaDeviceList& operator=(OrvMediaDeviceList const&) = delete;
    // False, and nothing added, once the list is full.
    bool append(OrvMediaDeviceRecord const& record);
    tag_prlsdk_media_device_info_list const& list() const { return m_list; }
    tag_prlsdk_media_device_info_list& list() { return m_list; }

private:
    tag_prlsdk_media_device_info_list m_list{};
    std::vector<QByteArray> m_names;
};

class OrvMediaDevice {
public:
    virtual ~OrvMediaDevice() = default;

    QString displayName() const { return m_displayName; }
    void setDisplayName(QString name) { m_displayName = std::move(name); }
    unsigned type() const { return m_type; }
    bool hasType(unsigned bits) const { return (m_type & bits) == bits; }
    QString deviceUID() const { return m_deviceUID; }
    QString deviceModelUID() const { return m_deviceModelUID; }
    bool isDefault() const { return m_isDefault; }
    // The SDK's record of the device: a device named by the record (kind 3).
    virtual OrvMediaDeviceRecord mediaDeviceInfo() const = 0;
    void* nativeHandle() const { return nullptr; }

    size_t hash() const;
    // Equal: the same kind of device with equal identifiers and display names.
    bool isEqual(OrvMediaDevice const& other) const;
    QString description() const;

protected:
    QString m_displayName;
    unsigned m_type = 0;
    QString m_deviceUID;
    QString m_deviceModelUID;
    bool m_isDefault = false;
};

using OrvMediaDevicePtr = std::shared_ptr<OrvMediaDevice>;
using OrvMediaDevices = std::vector<OrvMediaDevicePtr>;

class OrvMediaDeviceAudio : public OrvMediaDevice {
public:
    // Null for a null record.
    static std::shared_ptr<OrvMediaDeviceAudio> initWithNativeHandle(tag_prldm_audio_device_info const* record);
    OrvMediaDeviceAudio(QString uid, int source, unsigned type, QString modelUID = {}, bool isDefault = false);

    int source() const { return m_source; }
    // Named "<uid>\t<source>".
    OrvMediaDeviceRecord mediaDeviceInfo() const override;

private:
    int m_source = 0;
};

class OrvMediaDeviceVideo : public OrvMediaDevice {
public:
    static std::shared_ptr<OrvMediaDeviceVideo> initWithNativeHandle(tag_prldm_video_capt_device_info const* record);
    OrvMediaDeviceVideo(QString uid, QString displayName, bool isDefault = false);

    // Named by its identifier.
    OrvMediaDeviceRecord mediaDeviceInfo() const override;
    // A renderer (kind 4) of kind 0 (external) without frame callback, for the caller to fill in.
    tag_prlsdk_media_device_info outputDeviceInfo() const;
};

// The list record of the devices that have all the type bits, in order, at most ten.
void mediaDeviceListForDevicesOfType(OrvMediaDevices const& devices, unsigned type, OrvMediaDeviceList& list);
