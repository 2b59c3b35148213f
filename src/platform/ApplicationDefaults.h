#pragma once
// The registered defaults of the settings store and the small rules around
// them: the legacy output-folder value and the range of numProcesses.

#include <QString>

#include <optional>

namespace ApplicationDefaults {

// Registers the defaults resource ":/Brisola-Defaults.json" (a JSON object of
// key -> value; nested objects become dictionaries), with numProcesses set to
// the processor count as decimal text. A missing or unreadable resource
// registers nothing at all. Returns whether anything was registered.
bool registerApplicationDefaults();
bool registerApplicationDefaults(const QString& resourcePath); // for tests

// The output folder of old versions: a destinationDirectory of
// "Same As Source" or the empty text turns outputSameAsSource on.
void applyLegacyOutputFolderRule();

// The choice of the simultaneous-encoders menu (items 1 ... processorCount):
// the item index to select, and the value to store when the stored one was
// out of range.
struct NumProcessesChoice {
    int index = 0;
    std::optional<qint64> valueToStore;
};
NumProcessesChoice clampedNumProcessesIndex(qint64 stored, int processorCount);

} // namespace ApplicationDefaults
