# `cmake --install` lays out the per-user install tree the updater works in, under the home folder
# of the user who runs it (HOME at install time; DESTDIR is honoured):
#
#   <root>/<version>/bin/kivostall-desktop    root = KIVO_INSTALL_ROOT, "~/" being that home
#   <root>/current -> <version>
#   <root>/../../bin/kivostall-desktop        the launcher, which starts current/bin/…
#   <root>/../../share/applications/com.kivostall.desktop.desktop
#   <root>/../../share/icons/hicolor/scalable/apps/com.kivostall.desktop.svg   the window's mark
string(CONFIGURE [[
  set(kivo_root_setting "@KIVO_INSTALL_ROOT@")
  if(kivo_root_setting MATCHES "^~/")
    string(REGEX REPLACE "^~" "$ENV{HOME}" kivo_root "${kivo_root_setting}")
  else()
    set(kivo_root "${kivo_root_setting}")
  endif()
  cmake_path(GET kivo_root PARENT_PATH kivo_lib)
  cmake_path(GET kivo_lib PARENT_PATH kivo_prefix)
  set(kivo_version_folder "$ENV{DESTDIR}${kivo_root}/@PROJECT_VERSION@")
  file(INSTALL "$<TARGET_FILE:kivostall-desktop>" DESTINATION "${kivo_version_folder}/bin"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
  file(CREATE_LINK "@PROJECT_VERSION@" "$ENV{DESTDIR}${kivo_root}/current.new" SYMBOLIC)
  file(RENAME "$ENV{DESTDIR}${kivo_root}/current.new" "$ENV{DESTDIR}${kivo_root}/current")
  message(STATUS "Installing: ${kivo_root}/current -> @PROJECT_VERSION@")

  set(KIVO_INSTALLED_ROOT "${kivo_root}")
  set(KIVO_INSTALLED_LAUNCHER "${kivo_prefix}/bin/kivostall-desktop")
  configure_file("@PROJECT_SOURCE_DIR@/cmake/install/launcher.sh.in"
                 "$ENV{DESTDIR}${kivo_prefix}/bin/kivostall-desktop" @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  set(KIVO_INSTALLED_ICON "${kivo_prefix}/share/icons/hicolor/scalable/apps/com.kivostall.desktop.svg")
  file(INSTALL "@PROJECT_SOURCE_DIR@/web/cat.svg"
       DESTINATION "$ENV{DESTDIR}${kivo_prefix}/share/icons/hicolor/scalable/apps"
       RENAME "com.kivostall.desktop.svg")
  configure_file("@PROJECT_SOURCE_DIR@/cmake/install/kivostall-desktop.desktop.in"
                 "$ENV{DESTDIR}${kivo_prefix}/share/applications/com.kivostall.desktop.desktop"
                 @ONLY)
  message(STATUS "Installing: ${kivo_prefix}/bin/kivostall-desktop (launcher), its desktop entry and icon")
]] kivo_install_code @ONLY)
install(CODE "${kivo_install_code}")
