# The folders of src/ and what each may use: the one declaration the libraries, the link checks,
# the test suites and the include check (cmake/CheckLayers.cmake) all read.
#   archivist_folder(<folder> [USES <folder>...] [WIDGETS])
# A folder may use what it names and, through them, what they use. Each names only folders
# declared above it, so the graph has no cycle. WIDGETS: the folder may use Qt Widgets (windows);
# the others are headless, usable from worker threads, and use no widget folder. Folders nobody
# uses are the top: the program links them all. app/ is the executable, not a folder here.
archivist_folder(platform)
archivist_folder(store       USES platform)
archivist_folder(foundation  USES store)
archivist_folder(model       USES foundation)
archivist_folder(barcodeimage USES foundation)
archivist_folder(network     USES foundation)
archivist_folder(audiofiles  USES model)
archivist_folder(formats     USES model)
archivist_folder(olddb       USES model)
archivist_folder(cloudsync   USES model network formats)
archivist_folder(shell       USES model       WIDGETS)
archivist_folder(scanners    USES shell barcodeimage WIDGETS)
archivist_folder(addfiles    USES shell audiofiles WIDGETS)
archivist_folder(mainwindow  USES shell       WIDGETS)
archivist_folder(edit        USES mainwindow  WIDGETS)
archivist_folder(lookup      USES edit cloudsync WIDGETS)
archivist_folder(settings    USES lookup      WIDGETS)
archivist_folder(formatwindows USES settings formats olddb WIDGETS)
archivist_folder(cloud       USES lookup      WIDGETS)
archivist_folder(filelinks   USES lookup audiofiles WIDGETS)
