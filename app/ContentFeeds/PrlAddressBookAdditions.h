#pragma once
// The application's names for the person store's properties and labels, the address-book cache's
// own properties, and the person operations the address-book code shares: names that are empty
// for none, the primary e-mail, and the IM IDs of a user.

#include "app/Users/PrlUser.h"
#include "platform/addressbook/PersonRecord.h"

namespace ab = platform::addressbook;

inline QString const& kABFirstNameProperty = ab::property::firstName;
inline QString const& kABMiddleNameProperty = ab::property::middleName;
inline QString const& kABLastNameProperty = ab::property::lastName;
inline QString const& kABNicknameProperty = ab::property::nickname;
inline QString const& kABOrganizationProperty = ab::property::organization;
inline QString const& kABJobTitleProperty = ab::property::jobTitle;
inline QString const& kABNoteProperty = ab::property::note;
inline QString const& kABHomePageProperty = ab::property::homePage;
inline QString const& kABBirthdayProperty = ab::property::birthday;
inline QString const& kABEmailProperty = ab::property::email;
inline QString const& kABPhoneProperty = ab::property::phone;
inline QString const& kABAddressProperty = ab::property::address;
inline QString const& kABURLsProperty = ab::property::urls;
inline QString const& kABOtherDatesProperty = ab::property::otherDates;
inline QString const& kABOrvaneInstantProperty = ab::property::orvaneInstant;
inline QString const& kABMSNInstantProperty = ab::property::msnInstant;
inline QString const& kABAIMInstantProperty = ab::property::aimInstant;
inline QString const& kABICQInstantProperty = ab::property::icqInstant;
inline QString const& kABJabberInstantProperty = ab::property::jabberInstant;

inline QString const& kABHomeLabel = ab::label::home;
inline QString const& kABWorkLabel = ab::label::work;
inline QString const& kABOtherLabel = ab::label::other;
inline QString const& kABEmailHomeLabel = ab::label::home;
inline QString const& kABEmailWorkLabel = ab::label::work;
inline QString const& kABPhoneHomeLabel = ab::label::home;
inline QString const& kABPhoneWorkLabel = ab::label::work;
inline QString const& kABPhoneMobileLabel = ab::label::mobile;
inline QString const& kABPhonePagerLabel = ab::label::pager;
inline QString const& kABPhoneHomeFAXLabel = ab::label::homeFax;
inline QString const& kABAddressHomeLabel = ab::label::home;
inline QString const& kABAddressWorkLabel = ab::label::work;
inline QString const& kABHomePageLabel = ab::label::homePage;
inline QString const& kABAnniversaryLabel = ab::label::anniversary;

inline QString const& kABAddressStreetKey = ab::addressKey::street;
inline QString const& kABAddressCityKey = ab::addressKey::city;
inline QString const& kABAddressStateKey = ab::addressKey::state;
inline QString const& kABAddressZIPKey = ab::addressKey::zip;
inline QString const& kABAddressCountryKey = ab::addressKey::country;

extern QString const kOrvaneABUIDProperty;
extern QString const kOrvaneABCategoryProperty;
extern QString const kOrvaneABCustom1Property;
extern QString const kOrvaneABCustom2Property;
extern QString const kOrvaneABCustom3Property;
extern QString const kOrvaneABCustom4Property;
extern QString const kOrvaneABCustomURLProperty;
extern QString const kOrvaneABOrvanePhoneLabel;
extern QString const kTemporaryABUID;
// A new contact's id until the server names it: the temporary key and the person's unique ID.
QString temporaryABUIDForPerson(ab::Person const& person);
bool isTemporaryABUID(QString const& abuid);
// The person's unique ID that a temporary id holds, which an addition gives the server as the
// card's "uid"; empty for the bare temporary key and for any other id.
QString uidOfTemporaryABUID(QString const& abuid);

// Registers the cache's seven string properties with the person store.
void registerOrvaneABProperties();

namespace PrlABPerson {
// The value at the lowest index whose label is exactly the label; invalid when none.
QVariant firstValueWithLabel(ab::MultiValue const& values, QString const& label);
// The value at the primary identifier's index; invalid when there is none.
QVariant primaryValue(ab::MultiValue const& values);
QString firstName(ab::Person const& person);  // empty for none
QString lastName(ab::Person const& person);
QString primaryEmail(ab::Person const& person);
// Each answers whether the person changed.
bool setFirstName(ab::Person& person, QString const& name);
bool setLastName(ab::Person& person, QString const& name);
bool setPrimaryEmail(ab::Person& person, QString const& address);
// The IM property of a user's network: the own network's or MSN's; empty for the others.
QString instantPropertyForUser(PrlUser const& user);
bool addIDForUser(ab::Person& person, PrlUser const& user);
bool removeIDForUser(ab::Person& person, PrlUser const& user);
} // namespace PrlABPerson
