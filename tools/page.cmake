# Copies the design page from WEB into PAGE, with its WebGL library from WEB/vendor (three.js,
# the version web/package-lock.json pins, kept in the repository so that every install has it).
file(MAKE_DIRECTORY ${PAGE}/vendor ${PAGE}/js/views)
file(GLOB modules RELATIVE ${WEB} ${WEB}/js/*.js ${WEB}/js/views/*.js)
foreach(f index.html app.js style.css vendor/three.module.min.js vendor/OrbitControls.js
          vendor/three.LICENSE ${modules})
  file(COPY_FILE ${WEB}/${f} ${PAGE}/${f} ONLY_IF_DIFFERENT)
endforeach()
