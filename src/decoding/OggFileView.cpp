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
    std::int64_t end = -1;          // -1: the end of the file
    std::int64_t position = 0;      // from start
    std::int64_t* lostPages = nullptr;
    ogg_sync_state sync{};
    std::map<int, long> nextPage;   // by serial number: the page number that comes next
    bool atPageBoundary = true;     // the check begins at a page it can trust

    void check(const char* bytes, std::size_t count)
    {
        if (!lostPages || count == 0)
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
                // Bytes that are no page: a page whose checksum failed, or
                // garbage between pages. After a seek the first bytes are
                // inside a page and say nothing.
                if (!atPageBoundary)
                    ++*lostPages;
                continue;
            }
            atPageBoundary = false;
            const int serial = ogg_page_serialno(&page);
            const long number = ogg_page_pageno(&page);
            const auto known = nextPage.find(serial);
            if (ogg_page_bos(&page))
                nextPage[serial] = number + 1;
            else if (known == nextPage.end())
                nextPage[serial] = number + 1;
            else {
                if (number > known->second)
                    *lostPages += number - known->second;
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
    if (size == 0)
        return 0;
    const std::size_t got = std::fread(buffer, 1, size, view->file);
    if (got == 0 && std::ferror(view->file))
        return -1;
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
        view->atPageBoundary = target == 0;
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

FilePtr OggFileView::open(const QString& path, std::int64_t start, std::int64_t end, std::int64_t* lostPages)
{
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
    view->lostPages = lostPages;
    ogg_sync_init(&view->sync);
    const cookie_io_functions_t functions{readView, nullptr, seekView, closeView};
    std::FILE* wrapped = fopencookie(view, "rb", functions);
    if (!wrapped) {
        closeView(view);
        return nullptr;
    }
    return FilePtr(wrapped);
}
