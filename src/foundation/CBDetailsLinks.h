#pragma once

// What the details pane does with a navigation: the pseudo-links its templates emit (search a
// cover, edit the rating, play the album, a disc or a track, open a linked file) and ordinary
// links. Pages come from item data and from templates the user may add, so a link opens a local
// file only when it is one of the shown album's own files (never a program or a .desktop file),
// and only http, https and mailto addresses reach the browser. Also the marking of the quick
// search term in the rendered page.

#include <QString>
#include <QStringList>

enum class CBDetailsNavigationType
{
    OwnLoad,     // the pane's own loading of a rendered page
    LinkClicked, // a click on a link in the page
    Other,       // a form, back or forward, a reload, a script
};

// The files of the shown album a link may open: its linked files, its covers and its tracks'
// music files, as paths.
struct CBShownAlbumFiles
{
    QStringList linkedFiles;
    QStringList covers;
    QStringList trackFiles;

    bool contains(const QString& path) const;
};

struct CBDetailsLinkDecision
{
    enum Action
    {
        Use,          // let the pane load it
        Ignore,       // nothing happens
        SearchCover,  // the cover image search
        ShowImage,    // the picture popup shows `target` (a path or an address)
        EditRating,   // the rating popover
        PlayAll,      // play the selected items
        PlayDisc,     // play the shown album's disc at position `disc` (1 = the lowest rank)
        OpenFile,     // open the file `target` with its default application
        OpenURL,      // open the address `target` in the browser
    };
    Action action = Ignore;
    QString target;
    int disc = 0;
};

// The decision for a navigation to `link` (the link's address as text) from a click on an element
// whose image address is `image` (empty for none).
CBDetailsLinkDecision CBDecideDetailsNavigation(const QString& link, const QString& image, CBDetailsNavigationType type,
                                                const CBShownAlbumFiles& files);

// The HTML with the first case-insensitive occurrence of `term` in each element marked by
// <span class="searchresult">…</span>. Only text is marked, never tags, attributes or entities,
// nor text in script, style, title or textarea; an element whose content holds an image, an
// address or a file or url() reference is left alone, and once an element has its mark the rest
// of it is not looked at. An empty term answers the HTML unchanged.
QString CBHighlightSearchTerm(const QString& html, const QString& term);
