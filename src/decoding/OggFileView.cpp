#include "OggFileView.h"

#include <QFile>

#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <stdio.h>

namespace {

// The state behind one view, freed when the view is closed.
struct View {
    std::FILE* file = nullptr;
    std::int64_t start = 0;
    std::int64_t end = -1; // -1: the end of the file
    std::int64_t position = 0; // from start
    OggPageLosses* losses = nullptr;
    ogg_sync_state sync{};
    std::int64_t checked = 0; // the offset of the next byte the check takes a page from
    std::map<int, long> nextPage; // by serial number: the page number that comes next
    std::int64_t skippedAt = -1; // bytes that were no page since the last page start here

    void noteLoss(std::int64_t at, long pages) { losses->note(at, pages); }

    // Bytes that were no page: a page whose checksum failed, or garbage.
    // The next page of the same stream tells how many pages were lost there
    // (its number jumps); when none follows, the bytes were the last page.
    void flushSkipped()
    {
        if (skippedAt >= 0 && losses)
            noteLoss(skippedAt, 1);
        skippedAt = -1;
    }

    void check(const char* bytes, std::size_t count)
    {
        if (!losses || count == 0)
            return;
        char* buffer = ogg_sync_buffer(&sync, long(count));
        if (!buffer)
            return;
        std::memcpy(buffer, bytes, count);
        ogg_sync_wrote(&sync, long(count));
        ogg_page page;
        int result;
        while ((result = ogg_sync_pageout(&sync, &page)) != 0) {
            if (result < 0) {
                // Before the first page (after a seek, inside a page) the
                // bytes say nothing.
                if (!nextPage.empty() && skippedAt < 0)
                    skippedAt = checked;
                checked += -result;
                continue;
            }
            const std::int64_t at = checked;
            checked += page.header_len + page.body_len;
            const int serial = ogg_page_serialno(&page);
            const long number = ogg_page_pageno(&page);
            const auto known = nextPage.find(serial);
            if (ogg_page_bos(&page) || known == nextPage.end()) {
                flushSkipped();
                nextPage[serial] = number + 1;
            } else if (number > known->second) {
                noteLoss(at, number - known->second);
                skippedAt = -1;
                known->second = number + 1;
            } else {
                flushSkipped();
                known->second = number + 1;
            }
        }
    }
};

ssize_t readView(void* cookie, char* buffer, size_t size)
{
    auto* view = static_cast<View*>(cookie);
    if (view->end >= 0)
        size = std::size_t(std::clamp<std::int64_t>(view->end - view->start - view->position, 0, std::int64_t(size)));
    if (size == 0) {
        view->flushSkipped();
        return 0;
    }
    const std::size_t got = std::fread(buffer, 1, size, view->file);
    if (got == 0 && std::ferror(view->file))
        return -1;
    if (got == 0)
        view->flushSkipped(); // the end: what was skipped last was the last page
    view->position += std::int64_t(got);
    view->check(buffer, got);
    return ssize_t(got);
}

int seekView(void* cookie, off64_t* offset, int whence)
{
    auto* view = static_cast<View*>(cookie);
    std::int64_t target = *offset;
    if (whence == SEEK_CUR) {
        target += view->position;
    } else if (whence == SEEK_END) {
        std::int64_t end = view->end;
        if (end < 0) {
            if (fseeko(view->file, 0, SEEK_END) != 0)
                return -1;
            end = ftello(view->file);
        }
        target += end - view->start;
    }
    if (target < 0 || fseeko(view->file, off_t(view->start + target), SEEK_SET) != 0)
        return -1;
    if (target != view->position) {
        ogg_sync_reset(&view->sync);
        view->nextPage.clear();
        view->skippedAt = -1;
        view->checked = target;
    }
    view->position = target;
    *offset = target;
    return 0;
}

int closeView(void* cookie)
{
    auto* view = static_cast<View*>(cookie);
    const int result = std::fclose(view->file);
    ogg_sync_clear(&view->sync);
    delete view;
    return result;
}

} // namespace

std::int64_t OggPageLosses::before(std::int64_t offset) const
{
    std::int64_t pages = 0;
    for (auto it = m_lost.begin(); it != m_lost.end() && it->first < offset; ++it)
        pages += it->second;
    return pages;
}

FilePtr OggFileView::open(const QString& path, OggRange range, OggPageLosses* losses)
{
    const std::int64_t start = range.start;
    const std::int64_t end = range.end;
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        return nullptr;
    if (start > 0 && fseeko(file, off_t(start), SEEK_SET) != 0) {
        std::fclose(file);
        return nullptr;
    }
    auto* view = new (std::nothrow) View;
    if (!view) {
        std::fclose(file);
        return nullptr;
    }
    view->file = file;
    view->start = start;
    view->end = end;
    view->losses = losses;
    ogg_sync_init(&view->sync);
    const cookie_io_functions_t functions{readView, nullptr, seekView, closeView};
    std::FILE* wrapped = fopencookie(view, "rb", functions);
    if (!wrapped) {
        closeView(view);
        return nullptr;
    }
    return FilePtr(wrapped);
}
