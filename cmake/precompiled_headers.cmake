# Precompiled headers: the Qt and standard headers most sources include, parsed once rather than
# once per source. The floors' set is made once, in a small host library of its own, and every
# floor reuses it; a reused header is only valid where the compiler's flags are the same, so the
# host links what the floors link (Qt Core, and Qt Widgets for the windows). A test program is an
# executable, compiled as position-independent executable code rather than library code, so it
# makes its own.
set(hk_pch_core
  <algorithm> <atomic> <cstdint> <functional> <map> <memory> <optional> <string> <utility> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QObject> <QProcess>
  <QRegularExpression> <QString> <QStringList> <QThread> <QTimer>)
set(hk_pch_widgets ${hk_pch_core}
  <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QGroupBox> <QHeaderView> <QKeyEvent>
  <QLabel> <QLineEdit> <QMenu> <QPushButton> <QStyle> <QTabWidget> <QTreeWidget> <QWidget>)
set(hk_pch_tests ${hk_pch_core} <gtest/gtest.h>)
set(hk_pch_gui_tests ${hk_pch_widgets} <gtest/gtest.h> <QTest>)

set(hk_pch_anchor ${CMAKE_CURRENT_LIST_DIR}/precompiled_headers_anchor.cpp)

# hk_precompiled_header_host(KIND LIBS...): the library that makes the header set KIND, compiled
# with the flags that LIBS bring.
function(hk_precompiled_header_host kind)
  if(NOT HK_PCH)
    return()
  endif()
  add_library(hkpch_${kind} OBJECT ${hk_pch_anchor})
  set_target_properties(hkpch_${kind} PROPERTIES AUTOMOC OFF)
  target_link_libraries(hkpch_${kind} PRIVATE ${ARGN})
  target_compile_definitions(hkpch_${kind} PRIVATE QT_NO_KEYWORDS)
  target_precompile_headers(hkpch_${kind} PRIVATE ${hk_pch_${kind}})
endfunction()

# hk_use_precompiled_headers(TARGET KIND): TARGET's sources start from the header set KIND, the
# host's when there is one.
function(hk_use_precompiled_headers target kind)
  if(NOT HK_PCH)
    return()
  endif()
  if(TARGET hkpch_${kind})
    target_precompile_headers(${target} REUSE_FROM hkpch_${kind})
  else()
    target_precompile_headers(${target} PRIVATE ${hk_pch_${kind}})
  endif()
endfunction()
