# The conventions figure of the README: the blade-to-blade plane (m, r Theta) of one span.
# Run in docs/: gnuplot conventions.gp (writes conventions.svg; TERM=png for a preview).
if (!exists("TERM")) TERM = "svg"
if (TERM eq "png") {
  set terminal pngcairo size 640,460 background rgb 'white' font 'sans,11'
  set output 'conventions.png'
} else {
  set terminal svg size 640,460 background rgb 'white' font 'sans,13'
  set output 'conventions.svg'
}
unset border; unset tics; unset key
set size ratio -1
set xrange [-0.6:6.4]; set yrange [-0.9:4.2]
b = 35 * pi / 180            # the blade angle drawn
t = 0.55                     # half thickness drawn
# Axes: m along the meanline (meridional direction), r Theta round the axis.
set arrow from 0,0 to 6,0 lw 1.5 lc 'black'
set arrow from 0,0 to 0,4 lw 1.5 lc 'black'
set label "m (meridional, S = 0 at the leading edge → S = 1)" at 1.0,-0.35 left
set label "r Θ  (Θ positive by the right hand about +Z)" at 0.15,4.0 left
# The camber line at Beta from the meridional direction, and the two sides.
cx(s) = 0.6 + s * 4.6 * cos(b); cy(s) = 0.4 + s * 4.6 * sin(b)
set arrow from cx(0),cy(0) to cx(1),cy(1) nohead lw 2.5 lc rgb '#1f77b4'
set arrow from cx(0)+t*sin(b),cy(0)-t*cos(b) to cx(1)+t*sin(b),cy(1)-t*cos(b) nohead lw 1.5 lc rgb '#d62728'
set arrow from cx(0)-t*sin(b),cy(0)+t*cos(b) to cx(1)-t*sin(b),cy(1)+t*cos(b) nohead lw 1.5 lc rgb '#2ca02c'
set label "camber line" at cx(0.88)+0.1,cy(0.88)-0.15 left tc rgb '#1f77b4'
set label "side towards −Θ" at cx(0.8)+t*sin(b)+0.1,cy(0.8)-t*cos(b)-0.2 left tc rgb '#d62728'
set label "side towards +Θ" at cx(0.45)-t*sin(b)-0.2,cy(0.45)+t*cos(b)+0.25 right tc rgb '#2ca02c'
# Beta, measured from the meridional direction; positive when Theta grows along the blade.
set arrow from cx(0),cy(0) to cx(0)+1.6,cy(0) nohead dt 2 lc 'gray40'
set object 1 circle at cx(0),cy(0) size 1.2 arc [0:35] fillstyle empty border lc rgb 'black' lw 1.2
set label "β > 0" at cx(0)+1.3,cy(0)+0.2 left
set label "tan β = r dΘ/dm = dΘ/dm'" at 0.3,3.5 left
# Thickness T normal to the camber line.
set arrow from cx(0.55)-t*sin(b),cy(0.55)+t*cos(b) to cx(0.55)+t*sin(b),cy(0.55)-t*cos(b) heads size 0.12,25 lw 1 lc 'black'
set label "T" at cx(0.55)-0.3,cy(0.55)+0.05 left
# Rotation: rotation = "-theta" turns the blade towards -Theta; the side facing it is the
# pressure side.
set arrow from 6.1,2.3 to 6.1,1.3 lw 2 lc rgb '#d62728'
set label 'rotation = "-theta":' at 6.3,0.95 right
set label "the −Θ side is the pressure side" at 6.3,0.6 right
plot NaN
