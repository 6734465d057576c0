// The package's entry: the control as a class and as the <vumara-spectrum>
// element (defined on import where custom elements exist).
export { Vumara, VumaraError, properties, tapModuleUrl, version } from './vumara.js';
export { VumaraSpectrum, attributeName, propertyKey } from './element.js';
