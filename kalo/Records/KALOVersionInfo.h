#pragma once
// The client's version, sent with the login and written into the configuration document.

#include "nyx/Common/NyxObject.h"
#include "nyx/Common/NyxString.h"

#include <cstdint>

class KALOVersionInfo : public NyxObject {
public:
    // The release stage of the build; the values are the application's, 0 by default.
    enum Stage : std::int32_t { DefaultStage = 0 };

    KALOVersionInfo();

    std::uint16_t versionNumber() const { return m_versionNumber; }
    void setVersionNumber(std::uint16_t value) { m_versionNumber = value; }
    std::uint16_t majorRev() const { return m_majorRev; }
    void setMajorRev(std::uint16_t value) { m_majorRev = value; }
    std::uint16_t minorRev() const { return m_minorRev; }
    void setMinorRev(std::uint16_t value) { m_minorRev = value; }
    Stage stage() const { return m_stage; }
    void setStage(Stage value) { m_stage = value; }
    std::uint16_t nonReleaseRev() const { return m_nonReleaseRev; }
    void setNonReleaseRev(std::uint16_t value) { m_nonReleaseRev = value; }
    std::uint32_t buildNumber() const { return m_buildNumber; }
    void setBuildNumber(std::uint32_t value) { m_buildNumber = value; }
    // Both copy the text.
    NyxSharedPtr<NyxString> prefix() const;
    void setPrefix(NyxSharedPtr<NyxString const> const& prefix);

    // "major.minor.nonRelease.build"; with withPrefix non-zero preceded by the prefix. At most 49
    // characters.
    NyxSharedPtr<NyxString> getAsString(int withPrefix) const;
    // Does nothing: the version is never read from text.
    void setFromString(NyxSharedPtr<NyxString const> const& text);

private:
    std::uint16_t m_versionNumber = 0;
    std::uint16_t m_majorRev = 0;
    std::uint16_t m_minorRev = 0;
    Stage m_stage = DefaultStage;
    std::uint16_t m_nonReleaseRev = 0;
    std::uint32_t m_buildNumber = 0;
    NyxSharedPtr<NyxString> m_prefix;
};
