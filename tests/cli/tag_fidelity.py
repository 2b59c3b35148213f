#!/usr/bin/python3
# Tags audio files the way other programs do, and reads MP3 tags back, both
# with mutagen (a tag library that is not ours).
#
#   tag_fidelity.py tag FAMILY FILE FRONT BACK ARTIST
#       writes every field of the shared field table (two values where a field
#       is multi-valued), a custom MOOD field and three pictures (front cover,
#       back cover, artist) in the names of the family: vorbis (FLAC, Ogg
#       Vorbis, Opus), mp4, ape (WavPack), asf (WMA), id3v23, id3v24 (MP3,
#       WAV, AIFF); full dates, and the ID3v1 tag's texts in Latin-1
#   tag_fidelity.py read FILE
#       prints the MP3's ID3v2 tag as JSON: {"version": 3 or 4, "frames":
#       {key: [texts]}, "pictures": [[type, mime, description, bytes]]}
import base64
import json
import struct
import sys

import mutagen
from mutagen import apev2, asf, flac, id3, mp4

MULTI = {"ARTIST": ["Art1", "Art2"], "ALBUMARTIST": ["AlbArt1", "AlbArt2"], "GENRE": ["Rock", "Pop"],
         "COMPOSER": ["Comp1", "Comp2"], "MUSICBRAINZ_ARTISTID": ["mb-artist-1", "mb-artist-2"],
         "MUSICBRAINZ_ALBUMARTISTID": ["mb-albumartist-1", "mb-albumartist-2"]}
SINGLE = {
    "TITLE": "Τίτλος", "ALBUM": "Album", "DATE": "2004-05-06", "ORIGINALDATE": "1999-12-31", "LYRICIST": "Lyricist",
    "CONDUCTOR": "Conductor", "REMIXER": "Remixer", "GROUPING": "Grouping", "COMMENT": "Comment",
    "LYRICS": "La la la", "COMPILATION": "1", "BPM": "120", "KEY": "Am", "ISRC": "USRC17607839",
    "LABEL": "Label", "CATALOGNUMBER": "CAT-1", "BARCODE": "0123456789012", "MEDIA": "CD",
    "COPYRIGHT": "(c) 2004", "TITLESORT": "Title, The", "ARTISTSORT": "Art1, The",
    "ALBUMARTISTSORT": "AlbArt1, The", "ALBUMSORT": "Album, The", "COMPOSERSORT": "Comp1, The",
    "REPLAYGAIN_TRACK_GAIN": "-6.50 dB", "REPLAYGAIN_TRACK_PEAK": "0.988", "REPLAYGAIN_ALBUM_GAIN": "-7.25 dB",
    "REPLAYGAIN_ALBUM_PEAK": "0.999", "MUSICBRAINZ_TRACKID": "mb-track", "MUSICBRAINZ_RELEASETRACKID": "mb-reltrack",
    "MUSICBRAINZ_ALBUMID": "mb-album", "MUSICBRAINZ_RELEASEGROUPID": "mb-group", "MOOD": "Happy",
}
TRACK, TOTAL_TRACKS, DISC, TOTAL_DISCS = 3, 12, 1, 2


def pictures(front, back, artist):
    return [(3, "image/png", "Front", open(front, "rb").read()),
            (4, "image/jpeg", "Back", open(back, "rb").read()),
            (8, "image/bmp", "Artist", open(artist, "rb").read())]


def tag_vorbis(path, pics):
    f = mutagen.File(path)
    for name, values in MULTI.items():
        f[name] = values
    for name, value in SINGLE.items():
        f[name] = value
    f["TRACKNUMBER"], f["TRACKTOTAL"] = str(TRACK), str(TOTAL_TRACKS)
    f["DISCNUMBER"], f["DISCTOTAL"] = str(DISC), str(TOTAL_DISCS)
    blocks = []
    for kind, mime, desc, data in pics:
        picture = flac.Picture()
        picture.type, picture.mime, picture.desc, picture.data = kind, mime, desc, data
        if isinstance(f, flac.FLAC):
            f.add_picture(picture)
        else:
            blocks.append(base64.b64encode(picture.write()).decode("ascii"))
    if blocks:
        f["METADATA_BLOCK_PICTURE"] = blocks
    f.save()


ITUNES = "----:com.apple.iTunes:"
MP4_ATOMS = {"TITLE": "\xa9nam", "ALBUM": "\xa9alb", "DATE": "\xa9day", "GROUPING": "\xa9grp", "COMMENT": "\xa9cmt",
             "LYRICS": "\xa9lyr", "COPYRIGHT": "cprt", "TITLESORT": "sonm", "ARTISTSORT": "soar",
             "ALBUMARTISTSORT": "soaa", "ALBUMSORT": "soal", "COMPOSERSORT": "soco"}
MP4_MULTI = {"ARTIST": "\xa9ART", "ALBUMARTIST": "aART", "GENRE": "\xa9gen", "COMPOSER": "\xa9wrt"}
MP4_FREEFORM = {"KEY": "initialkey", "REPLAYGAIN_TRACK_GAIN": "replaygain_track_gain",
                "REPLAYGAIN_TRACK_PEAK": "replaygain_track_peak", "REPLAYGAIN_ALBUM_GAIN": "replaygain_album_gain",
                "REPLAYGAIN_ALBUM_PEAK": "replaygain_album_peak", "MUSICBRAINZ_TRACKID": "MusicBrainz Track Id",
                "MUSICBRAINZ_RELEASETRACKID": "MusicBrainz Release Track Id",
                "MUSICBRAINZ_ALBUMID": "MusicBrainz Album Id", "MUSICBRAINZ_ARTISTID": "MusicBrainz Artist Id",
                "MUSICBRAINZ_ALBUMARTISTID": "MusicBrainz Album Artist Id",
                "MUSICBRAINZ_RELEASEGROUPID": "MusicBrainz Release Group Id"}


def tag_mp4(path, pics):
    f = mp4.MP4(path)
    for name, atom in MP4_ATOMS.items():
        f[atom] = [SINGLE[name]]
    for name, atom in MP4_MULTI.items():
        f[atom] = MULTI[name]
    f["trkn"], f["disk"] = [(TRACK, TOTAL_TRACKS)], [(DISC, TOTAL_DISCS)]
    f["cpil"], f["tmpo"] = True, [120]
    for name in list(SINGLE) + list(MULTI):
        if name in MP4_ATOMS or name in MP4_MULTI or name in ("COMPILATION", "BPM"):
            continue
        values = MULTI.get(name, [SINGLE.get(name)])
        f[ITUNES + MP4_FREEFORM.get(name, name)] = [mp4.MP4FreeForm(v.encode("utf-8")) for v in values]
    # covr has no picture types; the BMP goes in as PNG, as some programs label it.
    f["covr"] = [mp4.MP4Cover(data, mp4.MP4Cover.FORMAT_JPEG if mime == "image/jpeg" else mp4.MP4Cover.FORMAT_PNG)
                 for _, mime, _, data in pics]
    f.save()


APE_NAMES = {"TITLE": "Title", "ARTIST": "Artist", "ALBUMARTIST": "Album Artist", "ALBUM": "Album",
             "DATE": "Year", "ORIGINALDATE": "Original Date", "GENRE": "Genre", "COMPOSER": "Composer",
             "LYRICIST": "Lyricist", "CONDUCTOR": "Conductor", "REMIXER": "MixArtist", "GROUPING": "Grouping",
             "COMMENT": "Comment", "LYRICS": "Lyrics", "COMPILATION": "Compilation", "KEY": "Key",
             "LABEL": "Label", "CATALOGNUMBER": "CatalogNumber", "BARCODE": "Barcode", "MEDIA": "Media",
             "COPYRIGHT": "Copyright", "TITLESORT": "TitleSort", "ARTISTSORT": "ArtistSort",
             "ALBUMARTISTSORT": "AlbumArtistSort", "ALBUMSORT": "AlbumSort", "COMPOSERSORT": "ComposerSort"}
APE_COVERS = {3: "Cover Art (Front)", 4: "Cover Art (Back)", 8: "Cover Art (Artist)"}


def tag_ape(path, pics):
    f = apev2.APEv2()
    for name, values in MULTI.items():
        f[APE_NAMES.get(name, name)] = values
    for name, value in SINGLE.items():
        f[APE_NAMES.get(name, name)] = value
    f["Track"], f["Disc"] = "%d/%d" % (TRACK, TOTAL_TRACKS), "%d/%d" % (DISC, TOTAL_DISCS)
    for kind, mime, desc, data in pics:
        f[APE_COVERS[kind]] = apev2.APEValue(desc.encode("utf-8") + b".img\0" + data, apev2.BINARY)
    f.save(path)


ASF_NAMES = {"TITLE": "Title", "ARTIST": "Author", "ALBUMARTIST": "WM/AlbumArtist", "ALBUM": "WM/AlbumTitle",
             "DATE": "WM/Year", "ORIGINALDATE": "WM/OriginalReleaseYear", "GENRE": "WM/Genre",
             "COMPOSER": "WM/Composer", "LYRICIST": "WM/Writer", "CONDUCTOR": "WM/Conductor",
             "REMIXER": "WM/ModifiedBy", "GROUPING": "WM/ContentGroupDescription", "COMMENT": "Description",
             "LYRICS": "WM/Lyrics", "KEY": "WM/InitialKey", "ISRC": "WM/ISRC", "LABEL": "WM/Publisher",
             "CATALOGNUMBER": "WM/CatalogNo", "BARCODE": "WM/Barcode", "MEDIA": "WM/Media", "COPYRIGHT": "Copyright",
             "TITLESORT": "WM/TitleSortOrder", "ARTISTSORT": "WM/ArtistSortOrder",
             "ALBUMARTISTSORT": "WM/AlbumArtistSortOrder", "ALBUMSORT": "WM/AlbumSortOrder",
             "COMPOSERSORT": "WM/ComposerSortOrder", "MUSICBRAINZ_TRACKID": "MusicBrainz/Track Id",
             "MUSICBRAINZ_RELEASETRACKID": "MusicBrainz/Release Track Id",
             "MUSICBRAINZ_ALBUMID": "MusicBrainz/Album Id", "MUSICBRAINZ_ARTISTID": "MusicBrainz/Artist Id",
             "MUSICBRAINZ_ALBUMARTISTID": "MusicBrainz/Album Artist Id",
             "MUSICBRAINZ_RELEASEGROUPID": "MusicBrainz/Release Group Id"}


def asf_picture(kind, mime, desc, data):
    text = lambda s: (s + "\0").encode("utf-16-le")
    return asf.ASFByteArrayAttribute(struct.pack("<bi", kind, len(data)) + text(mime) + text(desc) + data)


def tag_asf(path, pics):
    f = asf.ASF(path)
    for name, values in MULTI.items():
        f[ASF_NAMES.get(name, name)] = values
    for name, value in SINGLE.items():
        if name in ("COMPILATION", "BPM"):
            continue
        f[ASF_NAMES.get(name, name)] = value
    f["WM/TrackNumber"] = [asf.ASFDWordAttribute(TRACK)]
    f["WM/TrackTotal"] = [asf.ASFDWordAttribute(TOTAL_TRACKS)]
    f["WM/PartOfSet"] = "%d/%d" % (DISC, TOTAL_DISCS)
    f["WM/IsCompilation"] = [asf.ASFBoolAttribute(True)]
    f["WM/BeatsPerMinute"] = [asf.ASFDWordAttribute(120)]
    f["WM/Picture"] = [asf_picture(*p) for p in pics]
    f.save()


ID3_FRAMES = {"TITLE": id3.TIT2, "ARTIST": id3.TPE1, "ALBUMARTIST": id3.TPE2, "ALBUM": id3.TALB,
              "DATE": id3.TDRC, "ORIGINALDATE": id3.TDOR, "GENRE": id3.TCON, "COMPOSER": id3.TCOM,
              "LYRICIST": id3.TEXT, "CONDUCTOR": id3.TPE3, "REMIXER": id3.TPE4, "GROUPING": id3.TIT1,
              "COMPILATION": id3.TCMP, "BPM": id3.TBPM, "KEY": id3.TKEY, "ISRC": id3.TSRC, "LABEL": id3.TPUB,
              "MEDIA": id3.TMED, "COPYRIGHT": id3.TCOP, "TITLESORT": id3.TSOT, "ARTISTSORT": id3.TSOP,
              "ALBUMARTISTSORT": id3.TSO2, "ALBUMSORT": id3.TSOA, "COMPOSERSORT": id3.TSOC}
ID3_TXXX = {"MUSICBRAINZ_RELEASETRACKID": "MusicBrainz Release Track Id",
            "MUSICBRAINZ_ALBUMID": "MusicBrainz Album Id", "MUSICBRAINZ_ARTISTID": "MusicBrainz Artist Id",
            "MUSICBRAINZ_ALBUMARTISTID": "MusicBrainz Album Artist Id",
            "MUSICBRAINZ_RELEASEGROUPID": "MusicBrainz Release Group Id"}


def tag_id3(path, pics, version):
    f = mutagen.File(path)
    if f.tags is None:
        f.add_tags()
    tags = f.tags
    for name in list(MULTI) + list(SINGLE):
        values = MULTI.get(name, [SINGLE.get(name)])
        if name in ID3_FRAMES:
            tags.add(ID3_FRAMES[name](encoding=3, text=values))
        elif name == "COMMENT":
            tags.add(id3.COMM(encoding=3, lang="eng", desc="", text=values))
        elif name == "LYRICS":
            tags.add(id3.USLT(encoding=3, lang="eng", desc="", text=values[0]))
        elif name == "MUSICBRAINZ_TRACKID":
            tags.add(id3.UFID(owner="http://musicbrainz.org", data=values[0].encode("ascii")))
        else:
            tags.add(id3.TXXX(encoding=3, desc=ID3_TXXX.get(name, name), text=values))
    tags.add(id3.TRCK(encoding=0, text="%d/%d" % (TRACK, TOTAL_TRACKS)))
    tags.add(id3.TPOS(encoding=0, text="%d/%d" % (DISC, TOTAL_DISCS)))
    for kind, mime, desc, data in pics:
        tags.add(id3.APIC(encoding=3, mime=mime, type=kind, desc=desc, data=data))
    f.save(v2_version=version)


def read(path):
    tags = id3.ID3(path)
    frames, pics = {}, []
    for frame in tags.values():
        if isinstance(frame, id3.APIC):
            pics.append([int(frame.type), frame.mime, frame.desc, len(frame.data)])
        elif isinstance(frame, id3.UFID):
            frames[frame.HashKey] = [frame.data.decode("utf-8")]
        elif isinstance(frame, id3.USLT):
            frames[frame.HashKey] = [frame.text]
        elif hasattr(frame, "text"):
            frames[frame.HashKey] = [str(t) for t in frame.text]
    print(json.dumps({"version": tags.version[1], "frames": frames, "pictures": pics}))


if __name__ == "__main__":
    if sys.argv[1] == "read":
        read(sys.argv[2])
    else:
        family, path = sys.argv[2], sys.argv[3]
        pics = pictures(*sys.argv[4:7])
        {"vorbis": tag_vorbis, "mp4": tag_mp4, "ape": tag_ape, "asf": tag_asf,
         "id3v23": lambda p, q: tag_id3(p, q, 3), "id3v24": lambda p, q: tag_id3(p, q, 4)}[family](path, pics)
