#pragma once
// A DSF (DSD Stream File) as a TagLib file: its audio properties come from the
// "fmt " chunk, its tag is the ID3v2 tag that the "DSD " chunk points to.
// TagLib 1.13 has no class of its own for it. Read-only: save() fails.

#include <taglib/audioproperties.h>
#include <taglib/id3v2tag.h>
#include <taglib/tfile.h>

#include <cstdint>
#include <memory>

class DSFFile : public TagLib::File {
public:
    class Properties : public TagLib::AudioProperties {
    public:
        Properties(std::uint32_t sampleRate, std::uint32_t channels, std::uint32_t bitsPerSample,
                   std::uint64_t sampleCount, ReadStyle style);

        int length() const override; // whole seconds
        int bitrate() const override; // kilobits per second
        int sampleRate() const override;
        int channels() const override;
        int bitsPerSample() const;
        std::uint64_t sampleCount() const;

    private:
        std::uint32_t m_sampleRate;
        std::uint32_t m_channels;
        std::uint32_t m_bitsPerSample;
        std::uint64_t m_sampleCount;
    };

    explicit DSFFile(TagLib::FileName file, bool readProperties = true,
                     TagLib::AudioProperties::ReadStyle style = TagLib::AudioProperties::Average);
    explicit DSFFile(TagLib::IOStream* stream, bool readProperties = true,
                     TagLib::AudioProperties::ReadStyle style = TagLib::AudioProperties::Average);
    ~DSFFile() override;

    // The ID3v2 tag, or null when the file has none (or one that does not fit
    // inside the file).
    TagLib::ID3v2::Tag* tag() const override;
    bool hasID3v2Tag() const { return m_tag != nullptr; }

    // Null when the properties were not asked for or the file is not valid.
    Properties* audioProperties() const override;

    bool save() override { return false; }

private:
    void read(bool readProperties, TagLib::AudioProperties::ReadStyle style);

    std::unique_ptr<TagLib::ID3v2::Tag> m_tag;
    std::unique_ptr<Properties> m_properties;
};
