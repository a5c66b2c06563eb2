# The fonts the tests see: a fontconfig configuration of their own, over a
# fixed set of Debian font packages and the rules that come with them, so that
# whatever else a machine has installed (another sans-serif family that
# fontconfig prefers, say) changes no test's result. The font cache is kept in
# the build folder.
#
# Sets KALVERO_TEST_PROPERTIES: the test properties every registered test
# takes (its environment: this configuration and Qt's headless platform).

set(KALVERO_TEST_FONTS_DIR ${PROJECT_BINARY_DIR}/test-fonts)
set(KALVERO_TEST_FONTCONFIG ${KALVERO_TEST_FONTS_DIR}/fonts.conf)

# The folders of the packages, each holding only that package's files, or a
# package's file in a folder that others share.
set(KALVERO_TEST_FONT_PACKAGES
  "fonts-liberation2|/usr/share/fonts/truetype/liberation2"
  # fonts-dejavu-core and fonts-dejavu-extra share one folder.
  "fonts-dejavu-extra|/usr/share/fonts/truetype/dejavu"
  # Its Type 1 copies too, as on a system that has it: fontconfig may rank
  # them first (the engine passes over them) and Qt lists their families
  # under a foundry of their own.
  "fonts-urw-base35|/usr/share/fonts/opentype/urw-base35"
  "fonts-urw-base35|/usr/share/fonts/type1/urw-base35"
  # A colour emoji face, which fallback reaches for characters no other has.
  "fonts-noto-color-emoji|/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"
  # A variable face: a weight axis (and slant), OpenType features such as
  # zero, ss01 and tnum.
  "fonts-inter-variable|/usr/share/fonts/truetype/inter-vf")

# The rules a Debian system enables for those packages (in /etc/fonts/conf.d),
# in the same order; not the user's own (50-user.conf) or the machine's
# (51-local.conf).
set(fc /usr/share/fontconfig/conf.avail)
set(dejavu /etc/fonts/conf.avail)
set(KALVERO_TEST_FONT_RULES
  ${fc}/10-hinting-slight.conf ${fc}/10-scale-bitmap-fonts.conf ${fc}/10-yes-antialias.conf
  ${fc}/11-lcdfilter-default.conf
  ${dejavu}/20-unhint-small-dejavu-lgc-sans-mono.conf ${dejavu}/20-unhint-small-dejavu-lgc-sans.conf
  ${dejavu}/20-unhint-small-dejavu-lgc-serif.conf ${dejavu}/20-unhint-small-dejavu-sans-mono.conf
  ${dejavu}/20-unhint-small-dejavu-sans.conf ${dejavu}/20-unhint-small-dejavu-serif.conf
  ${fc}/20-unhint-small-vera.conf ${fc}/30-metric-aliases.conf ${fc}/40-nonlatin.conf ${fc}/45-generic.conf
  ${fc}/45-latin.conf ${fc}/48-spacing.conf ${fc}/49-sansserif.conf
  ${dejavu}/57-dejavu-sans-mono.conf ${dejavu}/57-dejavu-sans.conf ${dejavu}/57-dejavu-serif.conf
  ${dejavu}/58-dejavu-lgc-sans-mono.conf ${dejavu}/58-dejavu-lgc-sans.conf ${dejavu}/58-dejavu-lgc-serif.conf
  ${fc}/60-generic.conf ${fc}/60-latin.conf
  ${fc}/urw-bookman.conf ${fc}/urw-c059.conf ${fc}/urw-d050000l.conf ${fc}/urw-fallback-backwards.conf
  ${fc}/urw-fallback-generics.conf ${fc}/urw-gothic.conf ${fc}/urw-nimbus-mono-ps.conf ${fc}/urw-nimbus-roman.conf
  ${fc}/urw-nimbus-sans.conf ${fc}/urw-p052.conf ${fc}/urw-standard-symbols-ps.conf ${fc}/urw-z003.conf
  ${fc}/65-fonts-persian.conf ${fc}/65-nonlatin.conf ${fc}/69-unifont.conf ${fc}/70-no-bitmaps.conf
  ${fc}/80-delicious.conf ${fc}/90-synthetic.conf)

set(conf "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n")
string(APPEND conf "<!-- Written by CMake (cmake/TestFonts.cmake): the fonts of Kalvero's tests. -->\n<fontconfig>\n")
# Single files are linked into a folder of their own.
set(files ${KALVERO_TEST_FONTS_DIR}/files)
file(REMOVE_RECURSE ${files})
file(MAKE_DIRECTORY ${files})
foreach(entry ${KALVERO_TEST_FONT_PACKAGES})
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 package)
  list(GET entry 1 path)
  if(NOT EXISTS ${path})
    message(WARNING "${package} is not installed: the tests that draw with it fail or are skipped "
                    "(scripts/install-deps test installs it)")
  endif()
  if(path MATCHES "\\.(ttf|otf)$")
    get_filename_component(name ${path} NAME)
    file(CREATE_LINK ${path} ${files}/${name} SYMBOLIC)
  else()
    string(APPEND conf "  <dir>${path}</dir>\n")
  endif()
endforeach()
string(APPEND conf "  <dir>${files}</dir>\n")
string(APPEND conf "  <cachedir>${KALVERO_TEST_FONTS_DIR}/cache</cachedir>\n")
foreach(rule ${KALVERO_TEST_FONT_RULES})
  string(APPEND conf "  <include ignore_missing=\"yes\">${rule}</include>\n")
endforeach()
string(APPEND conf "</fontconfig>\n")
file(CONFIGURE OUTPUT ${KALVERO_TEST_FONTCONFIG} CONTENT "${conf}" @ONLY)
unset(conf)
unset(files)
unset(fc)
unset(dejavu)

# Each entry a single value: gtest_discover_tests passes properties on as a
# flat list.
set(KALVERO_TEST_PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
  ENVIRONMENT_MODIFICATION "FONTCONFIG_FILE=set:${KALVERO_TEST_FONTCONFIG}")
