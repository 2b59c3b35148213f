#pragma once
// A metadata record as a JSON object, for brisola-probe and the tests that
// compare records: one member per present field, named as the field; absent
// fields are left out. Artwork and user-data chunks are shown by their size
// and digest rather than their bytes.

#include "metadata/AudioMetadata.h"

#include <QByteArray>
#include <QJsonObject>

QJsonObject metadataAsJSONObject(const AudioMetadata& metadata);
QByteArray metadataAsJSON(const AudioMetadata& metadata);
