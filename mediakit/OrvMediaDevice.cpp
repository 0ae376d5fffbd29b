/*
 * Converts the device managers' records into device objects, and those objects into the media
 * records the SDK takes. An audio device travels as one text, unique ID and source number joined
 * by a tab, which is split on the way in and joined again on the way out. Records hold their names
 * as bare pointers, so a device list keeps its own copy of each name and points its entries there.
 * A list must therefore live as long as any copy of its entries is in use.
 */
#include "mediakit/OrvMediaDevice.h"

#include "prldm/audio/prldm_audio_device.h"
#include "prldm/video/prldm_video_capt_device.h"

#include <QHash>
#include <QStringList>

#include <typeinfo>

namespace {

// A terminated text of a fixed field, read up to its terminator or the field's end.
QString fieldText(char const* field, size_t size)
{
    return QString::fromUtf8(field, qsizetype(strnlen(field, size)));
}

// info.name points at the bytes of the record's own name, so info must not be used after the
// record is gone; OrvMediaDeviceList::append points its entry at the list's copy instead.
OrvMediaDeviceRecord namedRecord(QString const& name)
{
    OrvMediaDeviceRecord record;
    record.name = name.toUtf8();
    record.info.kind = 3;
    record.info.name = {uint32_t(record.name.size()), record.name.constData()};
    return record;
}

} // namespace

bool OrvMediaDeviceList::append(OrvMediaDeviceRecord const& record)
{
    // A full list refuses the record and stays as it was.
    if (m_list.count >= PRLSDK_MAX_DEVICES)
        return false;
    m_names.push_back(record.name);
    tag_prlsdk_media_device_info& entry = m_list.devices[m_list.count++];
    entry = record.info;
    // Records without a name, such as renderers, keep their null name pointer.
    if (record.info.name.data != nullptr)
        entry.name = {uint32_t(m_names.back().size()), m_names.back().constData()};
    return true;
}

// Built from the same three texts that isEqual compares, so equal devices hash alike. The default
// flag is in neither: a device that becomes the default remains the same device.
size_t OrvMediaDevice::hash() const
{
    return qHash(QStringLiteral("%1\t %2\t %3").arg(m_deviceUID, m_deviceModelUID, m_displayName));
}

bool OrvMediaDevice::isEqual(OrvMediaDevice const& other) const
{
    if (this == &other)
        return true;
    // The exact class must match, so an audio and a video device with the same texts are never
    // equal.
    return typeid(other) == typeid(*this) && m_deviceUID == other.m_deviceUID && m_deviceModelUID == other.m_deviceModelUID &&
           m_displayName == other.m_displayName;
}

QString OrvMediaDevice::description() const
{
    return QStringLiteral("<%1: %2 \"%3\" isDefault:%4>")
        .arg(QString::fromLatin1(typeid(*this).name()))
        .arg(quintptr(this), 0, 16)
        .arg(m_displayName)
        .arg(int(m_isDefault));
}

OrvMediaDeviceAudio::OrvMediaDeviceAudio(QString uid, int source, unsigned type, QString modelUID, bool isDefault)
    : m_source(source)
{
    m_deviceUID = std::move(uid);
    m_type = type;
    m_deviceModelUID = std::move(modelUID);
    m_isDefault = isDefault;
}

std::shared_ptr<OrvMediaDeviceAudio> OrvMediaDeviceAudio::initWithNativeHandle(tag_prldm_audio_device_info const* record)
{
    if (record == nullptr)
        return nullptr;
    QString uid = fieldText(record->name_, sizeof record->name_);
    int source = 0;
    // "mic\t2" gives the ID "mic" and source 2. A text with no tab, or with more than one, is kept
    // whole as the ID with source 0.
    if (QStringList const parts = uid.split(u'\t'); parts.size() == 2) {
        uid = parts[0];
        source = parts[1].toInt();
    }
    // A record whose type is neither 0 nor 1 stays plain audio, with no direction.
    unsigned type = OrvMediaDeviceTypeAudio;
    if (record->type_ == 0)
        type |= OrvMediaDeviceTypeInput;
    if (record->type_ == 1)
        type |= OrvMediaDeviceTypeOutput;
    // Only the lowest bit of flag marks the default device. The display name is not in the record;
    // _audioDevicesOfType adds it afterwards.
    return std::make_shared<OrvMediaDeviceAudio>(uid, source, type, fieldText(record->pname_, sizeof record->pname_),
                                                 (record->flag & 1) != 0);
}

OrvMediaDeviceRecord OrvMediaDeviceAudio::mediaDeviceInfo() const
{
    // The source is always written, even when the record had none: "mic" goes out as "mic\t0".
    return namedRecord(QStringLiteral("%1\t%2").arg(m_deviceUID).arg(m_source));
}

OrvMediaDeviceVideo::OrvMediaDeviceVideo(QString uid, QString displayName, bool isDefault)
{
    m_deviceUID = std::move(uid);
    m_displayName = std::move(displayName);
    m_isDefault = isDefault;
    m_type = OrvMediaDeviceTypeVideo;
}

std::shared_ptr<OrvMediaDeviceVideo> OrvMediaDeviceVideo::initWithNativeHandle(tag_prldm_video_capt_device_info const* record)
{
    if (record == nullptr)
        return nullptr;
    return std::make_shared<OrvMediaDeviceVideo>(fieldText(record->name_, sizeof record->name_),
                                                 fieldText(record->display_name_, sizeof record->display_name_),
                                                 record->default_ != 0);
}

OrvMediaDeviceRecord OrvMediaDeviceVideo::mediaDeviceInfo() const
{
    return namedRecord(m_deviceUID);
}

// Gives only the kind; setDefaultVideoDevice adds the callback and the user value before the SDK
// sees it.
tag_prlsdk_media_device_info OrvMediaDeviceVideo::outputDeviceInfo() const
{
    tag_prlsdk_media_device_info renderer{};
    renderer.kind = 4;
    return renderer;
}

// Adds to what the list already holds, skips null devices and stops quietly once the list is full,
// so later devices are left out.
void mediaDeviceListForDevicesOfType(OrvMediaDevices const& devices, unsigned type, OrvMediaDeviceList& list)
{
    for (OrvMediaDevicePtr const& device : devices)
        if (device && device->hasType(type) && !list.append(device->mediaDeviceInfo()))
            return;
}
