# Copies the design page from WEB into PAGE with its WebGL library from WEB/node_modules
# (npm ci in WEB), or from Debian's libjs-three where npm was not run.
file(MAKE_DIRECTORY ${PAGE}/vendor)
foreach(f index.html app.js style.css)
  file(COPY_FILE ${WEB}/${f} ${PAGE}/${f} ONLY_IF_DIFFERENT)
endforeach()
set(three ${WEB}/node_modules/three)
if(EXISTS ${three}/build/three.module.min.js)
  file(COPY_FILE ${three}/build/three.module.min.js ${PAGE}/vendor/three.module.min.js ONLY_IF_DIFFERENT)
  file(COPY_FILE ${three}/examples/jsm/controls/OrbitControls.js ${PAGE}/vendor/OrbitControls.js
       ONLY_IF_DIFFERENT)
else()
  message(WARNING "corvane: ${three} is missing (run npm ci in ${WEB}); the page's 3-D view "
                  "will say it is unavailable")
endif()
